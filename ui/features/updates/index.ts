export { AboutBox } from "./AboutBox";
export { AboutOnCall } from "./AboutOnCall";
export { createUpdateStore, type UpdateState, type UpdateStore } from "./store";
export { UpdateBanner } from "./UpdateBanner";
