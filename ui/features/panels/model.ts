// What the session panels show: the task list to trust, the prompt index's
// search and keys, and the order of sub-agents.
import type { Subagent } from "../../shell/types";
import type { TaskItem, TranscriptView, Turn } from "../conversation";

export interface SessionTask {
  subject?: string;
  content?: string;
  activeForm?: string;
  status?: string;
  [extra: string]: unknown;
}

export interface PanelSession {
  tasks?: SessionTask[];
  updatedAt?: number;
  subagents?: Subagent[];
  activity?: { kind?: string; text?: string; at?: number }[];
}

/**
 * The session record's tasks when it is at least as new and as long as the
 * transcript's list, else the transcript's.
 */
export function pickTasks(
  session: PanelSession | undefined,
  transcript: Pick<TranscriptView, "tasks" | "tasksAt">,
): (SessionTask | TaskItem)[] {
  const own = session?.tasks ?? [];
  if (!transcript.tasks.length) return own;
  const newer = transcript.tasksAt === undefined || transcript.tasksAt < (session?.updatedAt ?? 0);
  return own.length && newer && own.length >= transcript.tasks.length ? own : transcript.tasks;
}

export const taskText = (t: SessionTask) =>
  (t.status === "in_progress" && t.activeForm) || t.subject || t.content || "";

/** The turns whose prompt or reply holds the query, ignoring case; all for an empty query. */
export function matchTurns(turns: readonly Turn[], query: string): Turn[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...turns];
  return turns.filter((t) => t.prompt.toLowerCase().includes(q) || (t.reply ?? "").toLowerCase().includes(q));
}

/** The text cut at every occurrence of the query (taken literally), marks at odd places. */
export function markParts(text: string, query: string): string[] {
  const q = query.trim().toLowerCase();
  if (!q) return [text];
  const out: string[] = [];
  const lower = text.toLowerCase();
  let from = 0;
  for (let i = lower.indexOf(q); i >= 0; i = lower.indexOf(q, from)) {
    out.push(text.slice(from, i), text.slice(i, i + q.length));
    from = i + q.length;
  }
  out.push(text.slice(from));
  return out;
}

/** The turn an arrow key focuses, from the listed indices and the focused turn. */
export function stepFocus(
  listed: readonly number[],
  focused: number | null,
  key: "ArrowDown" | "ArrowUp",
): number | null {
  if (!listed.length) return null;
  const p = focused === null ? listed.length : listed.indexOf(focused);
  if (key === "ArrowDown") return listed[Math.min(listed.length - 1, p + 1)];
  return listed[Math.max(0, (p === -1 ? listed.length : p) - 1)];
}

/** Running sub-agents in record order, then the finished ones, newest first. */
export function orderSubagents(list: readonly Subagent[]): { running: Subagent[]; finished: Subagent[] } {
  const running = list.filter((s) => s.status === "running");
  const finished = list
    .filter((s) => s.status !== "running")
    .sort((a, b) => (b.endedAt ?? b.startedAt ?? 0) - (a.endedAt ?? a.startedAt ?? 0));
  return { running, finished };
}

export const ACTIVITY_LIMIT = 25;

export const ACTIVITY_DOTS: Record<string, string> = {
  prompt: "bg-brand-500",
  tool: "bg-zinc-400",
  reply: "bg-emerald-500",
  sent: "bg-violet-500",
  received: "bg-sky-500",
  permission: "bg-amber-500",
};
