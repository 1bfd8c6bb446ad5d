export { StarInvite, StarNudge } from "./StarInvite";
export { InviteOnCall } from "./InviteOnCall";
export { createStarStore, type StarState, type StarStore } from "./store";
export { useStarFeed, type FeedInput } from "./useStarFeed";
export type { StarPrompt } from "./rules";
export { useStarDone } from "./useStarDone";
