import { lazyView } from "../../shell/lazyView";

/** The hand-off dialog loads when it first opens. */
export const HandoffDialog = lazyView(() => import("./HandoffDialog").then((m) => m.HandoffDialog));
export { HandoffStep } from "./HandoffDialog";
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
/** The folder-trust dialog loads when a folder first needs trust. */
export const TrustDialog = lazyView(() => import("./TrustPanel").then((m) => m.TrustDialog));
export { ErrorBlock, TrustPanel, type TrustAsk } from "./TrustPanel";
export { useHandoffs } from "./useHandoffs";
