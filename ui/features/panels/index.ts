export { MainPanels, SidebarUpdate } from "./MainPanels";
export { PaneWorkspaceTab } from "./PaneWorkspaceTab";
export { markParts, matchTurns, orderSubagents, pickTasks, stepFocus, type PanelSession } from "./model";
export { ActivityFeed, PromptIndex, SubagentList, TaskPanel, UnconnectedNotice } from "./SessionPanels";
