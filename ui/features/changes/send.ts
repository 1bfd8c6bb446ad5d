// Prompts to an agent go through its Up next queue: one item appended and the
// queue saved. The queue is read at the moment of sending (not when the tab was
// drawn), and the core keeps any item it added after that read. An ended agent
// is resumed first, once the user agreed: a prompt must never wait silently in
// the queue of a session that is not running.
import { invoke } from "../../shell/commands";
import type { ConfirmRequest } from "../parts";
import { appendPrompt, type QueueFile } from "./model";

export interface SendTarget {
  id: string;
  name: string;
  status: string;
  cwd: string;
  codex?: unknown;
}

export interface SendDeps {
  /** The agent's queue as the page knows it now. */
  queue: () => QueueFile | null | undefined;
  onNotice: (text: string) => void;
  onError: (text: string) => void;
  /** Asks the user before an ended agent is resumed. */
  confirm: (request: ConfirmRequest) => void;
  now?: () => number;
}

async function save(id: string, queue: QueueFile, d: SendDeps): Promise<boolean> {
  try {
    await invoke("queue_save", { sessionId: id, queue });
    return true;
  } catch (e) {
    d.onError(`Could not send it: ${String(e)}`);
    return false;
  }
}

/** Resumes the ended agent, then queues the prompt for the session it now runs. */
async function resumeAndSend(agent: SendTarget, text: string, label: string, d: SendDeps): Promise<boolean> {
  d.onNotice(`Resuming ${agent.name}…`);
  let now: string;
  try {
    now = await invoke("resume_agent", { sessionId: agent.id, name: agent.name, cwd: agent.cwd });
  } catch (e) {
    d.onError(`${agent.name} did not resume, so ${label.toLowerCase()} was not sent: ${String(e)}`);
    return false;
  }
  // The resume moved the old queue to the session it runs now; the core keeps those items.
  const queue = appendPrompt(now === agent.id ? d.queue() : null, text, (d.now ?? Date.now)());
  if (!(await save(now, queue, d))) return false;
  d.onNotice(`${agent.name} resumed. ${label} sent.`);
  return true;
}

export function sendToAgent(agent: SendTarget, text: string, label: string, d: SendDeps): Promise<boolean> {
  // Queues are delivered by the Claude Code plugin: one saved for Codex would never be sent.
  if (agent.codex) {
    d.onError(`${label} not sent: Korvane cannot queue prompts for Codex. Type it in ${agent.name}’s terminal.`);
    return Promise.resolve(false);
  }
  if (agent.status === "ended")
    return new Promise((resolve) => {
      d.confirm({
        title: `Resume ${agent.name}?`,
        body:
          `${agent.name} has ended. Korvane resumes its session in ${agent.cwd}, with its conversation, ` +
          `and sends it ${label.toLowerCase()} once it runs.`,
        action: "Resume and Send",
        run: async () => resolve(await resumeAndSend(agent, text, label, d)),
      });
    });
  return (async () => {
    const queue = appendPrompt(d.queue(), text, (d.now ?? Date.now)());
    if (!(await save(agent.id, queue, d))) return false;
    d.onNotice(
      agent.status === "idle"
        ? `${label} sent to ${agent.name}.`
        : `${label} queued for ${agent.name}: it runs when this turn ends.`,
    );
    return true;
  })();
}
