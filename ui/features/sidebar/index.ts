export { SidebarFooter, type FooterProps } from "./Footer";
export * from "./prefs";
export { hostPlace, joinLabels, rowTooltip, Sidebar, SidebarRail, VIEWS, type MainView } from "./Sidebar";
