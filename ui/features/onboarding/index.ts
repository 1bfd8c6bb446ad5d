export { followedAgent, isPluggedAgent, onboardingState, replyLanded, type OnboardingDecision } from "./state";
export { WelcomeTour } from "./WelcomeTour";
