export { SidebarFooter, type FooterProps } from "./Footer";
export * from "./prefs";
export { hostPlace, rowTooltip } from "./Row";
export { Sidebar } from "./Sidebar";
export { SidebarRail } from "./SidebarRail";
export { joinLabels } from "./SuggestionCard";
export { VIEWS, type MainView } from "./views";
export { artifactsPill, requestLine, scheduledCount } from "./badges";
