export { FloatWindowRoot, openPreviewWindow } from "./FloatWindow";
export { GridWindowRoot } from "./GridWindow";
export { ViewWindowRoot } from "./ViewWindow";
export { windowKind, type WindowKind } from "./model";
export {
  dockIntoSplit,
  dockTarget,
  dropFloated,
  floatAgent,
  FloatedPane,
  movePanesAction,
  useFloatedTerminals,
} from "./Floated";
