export { ChangesTab, type ChangesTabProps } from "./ChangesTab";
export { diffRows, pullRequestPrompt, reviewPrompt, type Changes, type FileChange, type ReviewNote } from "./model";
