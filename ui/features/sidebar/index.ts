export { SidebarFooter, type FooterProps } from "./Footer";
export * from "./prefs";
export { hostPlace, joinLabels, rowTooltip, Sidebar, VIEWS, type MainView } from "./Sidebar";
export { SidebarRail } from "./Rail";
export { artifactsPill, requestLine, scheduledCount } from "./badges";
