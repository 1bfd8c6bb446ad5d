import { invoke } from "../../shell/commands";
import type { QueueEntry } from "../../shell/types";
import type { AgentRow } from "../agents";
import { ChangesTab } from "../changes";
import type { ConfirmRequest } from "../parts";
import { RunTab } from "../run";

interface Props {
  tab: "changes" | "run";
  agent: AgentRow;
  queue?: QueueEntry["queue"];
  onError: (text: string) => void;
  onNotice: (text: string) => void;
  confirm: (request: ConfirmRequest) => void;
}

/** The agent pane's Changes and Run tabs. */
export function PaneWorkspaceTab({ tab, agent, queue, onError, onNotice, confirm }: Props) {
  if (tab === "changes")
    return <ChangesTab agent={agent} queue={queue} active onError={onError} onNotice={onNotice} confirm={confirm} />;
  const remove = () =>
    (agent.codex ? invoke("codex_remove", { id: agent.id }) : invoke("agent_remove", { sessionId: agent.id })).then(
      () => onNotice(`${agent.name} left the list.`),
      (e: unknown) => onError(String(e)),
    );
  return <RunTab key={agent.id} agent={agent} onError={onError} onNotice={onNotice} onArchived={() => void remove()} />;
}
