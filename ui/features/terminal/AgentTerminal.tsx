import { useEffect, useState } from "react";
import { devEnvOnce } from "../../shell/devEnv";
import type { AgentRow } from "../agents";
import { TerminalView } from "./TerminalView";

/** The variable that names a Codex agent to Korvane's hook script (the core's kCodexAgentVariable). */
export const CODEX_AGENT_VARIABLE = "KORVANE_CODEX_AGENT";

const processOf = (agent: AgentRow): number | undefined =>
  typeof agent.cli?.pid === "number" ? agent.cli.pid : undefined;

/** The agent pane's terminal: `claude attach` for Claude Code, the core's command line for Codex. */
export function AgentTerminal({ agent, onCloseSession }: { agent: AgentRow; onCloseSession?: () => void }) {
  // A preview instance attaches to nothing unless its attach switch is on.
  const [attach, setAttach] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    void devEnvOnce().then((env) => live && setAttach(!env.preview || !!env.attach));
    return () => {
      live = false;
    };
  }, []);
  if (attach === null) return null;
  if (!attach) return <p>Terminal not attached in preview mode.</p>;
  const argv = agent.codex?.argv ?? ["claude", "attach", agent.cli?.id ?? agent.id.slice(0, 8)];
  return (
    <div className="h-full min-h-0 w-full place-self-stretch text-left">
      <TerminalView
        agentKey={agent.id}
        argv={argv}
        cwd={agent.cwd}
        // `claude attach` brings a stopped job back: only a new process of the agent is
        // attached to by itself, never the one just closed (its listed start time may
        // change while it stops).
        instance={agent.codex ? undefined : processOf(agent)}
        // Codex hands its hooks this terminal's environment: the one hook command of every agent learns here whose event it is.
        env={agent.codex ? [[CODEX_AGENT_VARIABLE, agent.id]] : undefined}
        restartOnOpen={!!agent.codex}
        onCloseSession={onCloseSession}
      />
    </div>
  );
}
