export { agentActions, agentMenu, type ActionContext } from "./actions";
export { AgentPane, paneTabs, type PaneTab } from "./AgentPane";
export { InspectorBlocks, type InspectorBlock } from "./InspectorBlocks";
export { PanePicker } from "./PanePicker";
export { focusFromSwitches, TurnFocusContext, type TurnFocus } from "./turnFocus";
