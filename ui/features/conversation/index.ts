import { lazyView } from "../../shell/lazyView";

// The views load when first drawn: with them come the Markdown reader and the
// code highlighter.
export const AgentConversation = lazyView(() => import("./AgentConversation").then((m) => m.AgentConversation));
export const DiagramBlock = lazyView(() => import("./DiagramBlock").then((m) => m.DiagramBlock));
export const MarkdownView = lazyView(() => import("./MarkdownView").then((m) => m.MarkdownView));
export type { JumpRequest } from "./ConversationView";
export {
  applyUpdate,
  followTranscript,
  formatTurnDuration,
  turnTiming,
  type TaskItem,
  type ToolCall,
  type TranscriptView,
  type Turn,
} from "./transcript";
export { useTranscript } from "./useTranscript";
