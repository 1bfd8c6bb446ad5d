export { RunTab, type Confirm, type RunTabProps } from "./RunTab";
export { useScriptToasts } from "./ScriptToasts";
export { expandPortVars, previewLinks, scriptToast } from "./model";
export type { TerminalProps } from "./RunTerminal";
