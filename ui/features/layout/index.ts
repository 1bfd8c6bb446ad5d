export * from "./split";
export * from "./uiState";
export { createLayoutStore, type LayoutStore, type LayoutView } from "./store";
export { SplitView } from "./SplitView";
export { ViewMenu } from "./ViewMenu";
