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
