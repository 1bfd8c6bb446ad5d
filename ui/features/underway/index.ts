export { UnderwayProvider, useUnderwayPanelRequests } from "./Underway";
export { UnderwayPanel } from "./UnderwayPanel";
export { UnderwayPill } from "./UnderwayPill";
export { createUnderwayStore, UnderwayContext, useUnderway, type UnderwayStore } from "./store";
export type { UnderwayStatus } from "./model";
