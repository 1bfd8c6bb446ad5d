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
