import { lazyView } from "../../shell/lazyView";
export { SidebarFooter, type FooterProps } from "./Footer";
export * from "./prefs";
export { hostPlace, rowTooltip } from "./Row";
export { Sidebar } from "./Sidebar";
// Drawn only while the sidebar is folded: loaded then.
export const SidebarRail = lazyView(() => import("./SidebarRail").then((m) => m.SidebarRail));
export { joinLabels } from "./SuggestionCard";
export { VIEWS, type MainView } from "./views";
export { artifactsPill, requestLine, scheduledCount } from "./badges";
