export { RestartBadge } from "./RestartBadge";
export { createRestartsStore, type RestartsState, type RestartsStore } from "./store";
