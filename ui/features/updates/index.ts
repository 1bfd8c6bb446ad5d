export { AboutBox } from "./AboutBox";
export { createUpdateStore, type UpdateState, type UpdateStore } from "./store";
export { UpdateBanner } from "./UpdateBanner";
