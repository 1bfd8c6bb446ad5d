import type { AgentRow } from "../agents";
import { ConversationView } from "./ConversationView";
import { useTranscript } from "./useTranscript";

/** The agent pane's Conversation tab. */
export function AgentConversation({ agent, now, onReply }: { agent: AgentRow; now: number; onReply?: () => void }) {
  const transcript = useTranscript(agent.id, agent.cwd);
  return (
    <div className="h-full min-h-0 w-full place-self-stretch">
      <ConversationView transcript={transcript} running={agent.status === "working"} now={now} onReply={onReply} />
    </div>
  );
}
