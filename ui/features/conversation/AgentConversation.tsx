import type { AgentRow } from "../agents";
import { ConversationView, type JumpRequest } from "./ConversationView";
import { useTranscript } from "./useTranscript";

interface Props {
  agent: AgentRow;
  now: number;
  /** A turn to bring into view (a click in the prompt index). */
  jump?: JumpRequest | null;
  /** The turn at the top of the view, for the prompt index to mark. */
  onActive?: (index: number | null) => void;
  /** Given when the agent's terminal is attached in this pane. */
  onReply?: () => void;
  onClaudeLink?: (url: string) => void;
}

/** The agent pane's Conversation tab. */
export function AgentConversation({ agent, now, jump, onActive, onReply, onClaudeLink }: Props) {
  const transcript = useTranscript(agent.id, agent.cwd, agent.session?.hasTranscript === true);
  return (
    <div className="h-full min-h-0 w-full place-self-stretch">
      <ConversationView
        transcript={transcript}
        running={agent.status === "working"}
        now={now}
        jump={jump}
        onActive={onActive}
        onReply={onReply}
        onClaudeLink={onClaudeLink}
        elsewhere={agent.live && !agent.attachable}
      />
    </div>
  );
}
