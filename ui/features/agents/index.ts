export * from "./rows";
export { applyDelta, createAgentStore, nextMissingCounts, type AgentStore, type AgentStoreView } from "./store";
