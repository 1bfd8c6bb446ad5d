export {
  formatApprox,
  formatElapsed,
  formatRange,
  lastTurnSummary,
  parseTailProgress,
  timeLeftFromReports,
  usualTimeLeft,
  type Report,
  type TailProgress,
} from "./estimate";
