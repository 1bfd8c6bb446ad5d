export {
  agentActionItems,
  clearedNotice,
  closedByHand,
  closeNotice,
  forceNotice,
  isTrustError,
  markClosedByHand,
  removeNotice,
  shellWord,
  trustFolder,
  type ActionAgent,
  type ActionItem,
} from "./model";
