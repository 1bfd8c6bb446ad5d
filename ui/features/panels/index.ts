export { MainPanels, SidebarUpdate } from "./MainPanels";
export { PaneWorkspaceTab } from "./PaneWorkspaceTab";
