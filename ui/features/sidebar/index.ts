export { SidebarFooter, type FooterProps } from "./Footer";
export * from "./prefs";
export { hostPlace, rowTooltip, Sidebar, SidebarRail, VIEWS, type MainView } from "./Sidebar";
