// Prompts to an agent go through its Up next queue: one item appended and the
// queue saved. The queue is read at the moment of sending (not when the tab was
// drawn), and the core keeps any item it added after that read.
import { invoke } from "../../shell/commands";
import { appendPrompt, type QueueFile } from "./model";

export interface SendTarget {
  id: string;
  name: string;
  status: string;
  codex?: unknown;
}

export interface SendDeps {
  /** The agent's queue as the page knows it now. */
  queue: () => QueueFile | null | undefined;
  onNotice: (text: string) => void;
  onError: (text: string) => void;
  now?: () => number;
}

export async function sendToAgent(agent: SendTarget, text: string, label: string, d: SendDeps): Promise<boolean> {
  // Queues are delivered by the Claude Code plugin: one saved for Codex would never be sent.
  if (agent.codex) {
    d.onError(`${label} not sent: Korvane cannot queue prompts for Codex. Type it in ${agent.name}’s terminal.`);
    return false;
  }
  const queue = appendPrompt(d.queue(), text, (d.now ?? Date.now)());
  try {
    await invoke("queue_save", { sessionId: agent.id, queue });
  } catch (e) {
    d.onError(`Could not send it: ${String(e)}`);
    return false;
  }
  d.onNotice(
    agent.status === "idle"
      ? `${label} sent to ${agent.name}.`
      : `${label} queued for ${agent.name}: it runs when this turn ends.`,
  );
  return true;
}
