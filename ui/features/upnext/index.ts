import { lazyView } from "../../shell/lazyView";

export {
  alreadySent,
  dueAt,
  hasTimeTrigger,
  isDue,
  lastSentAt,
  nextOccurrence,
  parseQueueTime,
  runNowPending,
  type QueueItem,
  type Trigger,
} from "./rules";
export {
  addItem,
  EMPTY_QUEUE,
  moveItem,
  newItemId,
  removeItem,
  saveQueueEdit,
  setPaused,
  type Queue,
  type QueueEdit,
} from "./save";
export {
  conditionLabel,
  inLabel,
  isLate,
  itemGroup,
  recentSends,
  scheduledSortKey,
  pendingItems,
  scheduleSummary,
  sentEntries,
  triggerLabel,
  waitLabel,
  whenLabel,
} from "./labels";
/** The full Up next view loads when it is first shown. */
export const UpNextView = lazyView(() => import("./UpNextView").then((m) => m.UpNextView));
export { passes, viewRows } from "./UpNextView";
export { upkeepSteps, useQueueUpkeep } from "./upkeep";
export { classifyPrompt, itemStates, SCREEN_COMMANDS, suggestCommands, type QueueCommand } from "./states";
export { PromptEditor, UpNextBlock } from "./UpNextBlock";
export { toggleDay, TriggerEditor } from "./TriggerEditor";
export { useSentAttention } from "./attention";
