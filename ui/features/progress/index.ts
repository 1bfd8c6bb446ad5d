export {
  formatApprox,
  formatRange,
  lastTurnSummary,
  parseTailProgress,
  timeLeftFromReports,
  usualTimeLeft,
  type Report,
  type TailProgress,
} from "./estimate";
export { CompactProgress, ProgressSection, showsProgress, useJobTails, useTurnHistory } from "./ProgressViews";
export {
  estimateTurnProgress,
  isBusy,
  jobProgress,
  tailLines,
  updateTail,
  type JobProgress,
  type ProgressSession,
  type TurnProgress,
} from "./turn";
