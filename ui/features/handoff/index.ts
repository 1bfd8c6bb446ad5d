export { HandoffDialog, HandoffStep } from "./HandoffDialog";
export {
  asHandoffs,
  dialogFacts,
  handoffCancel,
  handoffStart,
  isNotTrustedError,
  SLOW_MS,
  type Handoff,
  type HandoffAgent,
} from "./model";
export { ErrorBlock, TrustDialog, TrustPanel, type TrustAsk } from "./TrustPanel";
export { useHandoffs } from "./useHandoffs";
