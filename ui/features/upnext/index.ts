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
  scheduleSummary,
  sentEntries,
  triggerLabel,
  waitLabel,
  whenLabel,
} from "./labels";
export { passes, UpNextView, viewRows } from "./UpNextView";
