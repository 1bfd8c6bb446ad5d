import { lazyView } from "../../shell/lazyView";

export { agentActions, agentMenu, type ActionContext } from "./actions";
/** The pane, with the conversation and the terminal, loads when the first one is drawn. */
export const AgentPane = lazyView(() => import("./AgentPane").then((m) => m.AgentPane));
export type { PaneTab } from "./AgentPane";
export { InspectorBlocks, type InspectorBlock } from "./InspectorBlocks";
export { PanePicker } from "./PanePicker";
export { focusFromSwitches, TurnFocusContext, type TurnFocus } from "./turnFocus";
