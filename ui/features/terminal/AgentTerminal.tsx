import type { AgentRow } from "../agents";
import { TerminalView } from "./TerminalView";

/** The agent pane's terminal: `claude attach` for Claude Code, the core's command line for Codex. */
export function AgentTerminal({ agent }: { agent: AgentRow }) {
  const argv = agent.codex?.argv ?? ["claude", "attach", agent.cli?.id ?? agent.id.slice(0, 8)];
  return (
    <div className="h-full min-h-0 w-full place-self-stretch text-left">
      <TerminalView
        agentKey={agent.id}
        argv={argv}
        cwd={agent.cwd}
        instance={agent.codex ? undefined : agent.cli?.startedAt}
      />
    </div>
  );
}
