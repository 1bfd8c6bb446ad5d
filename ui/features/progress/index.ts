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
export { CompactProgress, showsProgress, useJobTails, useTurnHistory } from "./ProgressViews";
export { ProgressSection } from "./ProgressSection";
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
