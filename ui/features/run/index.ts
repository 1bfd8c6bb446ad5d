import { lazyView } from "../../shell/lazyView";

/** The tab loads when it is first shown. */
export const RunTab = lazyView(() => import("./RunTab").then((m) => m.RunTab));
export type { Confirm, RunTabProps } from "./RunTab";
export { useScriptToasts } from "./ScriptToasts";
export { expandPortVars, previewLinks, scriptToast } from "./model";
export type { TerminalProps } from "./RunTerminal";
