export { AgentConversation } from "./AgentConversation";
export { ConversationView, ToolCallList, TurnView, type JumpRequest } from "./ConversationView";
export { DiagramBlock } from "./DiagramBlock";
export { MarkdownView } from "./MarkdownView";
export {
  applyUpdate,
  followTranscript,
  formatTurnDuration,
  type TaskItem,
  type ToolCall,
  type TranscriptView,
  type Turn,
} from "./transcript";
export { useTranscript } from "./useTranscript";
