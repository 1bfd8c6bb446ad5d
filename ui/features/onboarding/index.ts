export { followedAgent, isPluggedAgent, onboardingState, replyLanded, type OnboardingDecision } from "./state";
import { lazyView } from "../../shell/lazyView";

/** The tour loads when it is first shown. */
export const WelcomeTour = lazyView(() => import("./WelcomeTour").then((m) => m.WelcomeTour));
