import { lazyView } from "../../shell/lazyView";

// A secondary window's root loads in that window only; the main one starts without it.
export const FloatWindowRoot = lazyView(() => import("./FloatWindow").then((m) => m.FloatWindowRoot));
export const GridWindowRoot = lazyView(() => import("./GridWindow").then((m) => m.GridWindowRoot));
export const ViewWindowRoot = lazyView(() => import("./ViewWindow").then((m) => m.ViewWindowRoot));
export { windowKind, type WindowKind } from "./model";
export {
  dockIntoSplit,
  dockTarget,
  dropFloated,
  floatAgent,
  FloatedPane,
  movePanesAction,
  openPreviewWindow,
  useFloatedTerminals,
} from "./Floated";
