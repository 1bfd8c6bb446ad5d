import { lazyView } from "../../shell/lazyView";

/** The tab loads when it is first shown. */
export const ChangesTab = lazyView(() => import("./ChangesTab").then((m) => m.ChangesTab));
export type { ChangesTabProps } from "./ChangesTab";
export { diffRows, pullRequestPrompt, reviewPrompt, type Changes, type FileChange, type ReviewNote } from "./model";
