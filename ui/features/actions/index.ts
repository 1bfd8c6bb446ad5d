export { EndedAgentView } from "./EndedAgentView";
export { actionDropdown, agentMenuItems } from "./items";
export {
  actionAgent,
  agentActionItems,
  cleanName,
  clearedNotice,
  closedByHand,
  closeNotice,
  DESCRIPTIONS,
  endedFacts,
  forceNotice,
  knownName,
  markClosedByHand,
  removeNotice,
  renameOutcome,
  trustFolder,
  type ActionAgent,
  type ActionItem,
  type ActionRow,
} from "./model";
export { pickFolder } from "./pickFolder";
export { useAgentActions, type AgentActions, type Notify } from "./useAgentActions";
export { useRename, withName } from "./useRename";
