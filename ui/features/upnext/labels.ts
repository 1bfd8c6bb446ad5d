// The texts Up next shows for times, schedules and conditions, and how the Up
// next view groups and orders the pending items of every queue.
import { alreadySent, dueAt, hasTimeTrigger, runNowPending, type QueueItem, type Trigger } from "./rules";

const SHORT_DAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const DAY_MS = 86_400_000;

export const RECENT_MS = DAY_MS;
export const LATE_MS = 300_000;

const two = (n: number) => String(n).padStart(2, "0");
const midnight = (ms: number) => {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
};

/** "14:05 today", "09:00 Thu", "18:30 Mar 5". */
export function whenLabel(ms: number, now: number): string {
  const d = new Date(ms);
  const days = Math.round((midnight(ms) - midnight(now)) / DAY_MS);
  const day =
    days === 0
      ? "today"
      : days === 1
        ? "tomorrow"
        : days === -1
          ? "yesterday"
          : days >= 2 && days <= 6
            ? SHORT_DAYS[d.getDay()]
            : d.toLocaleDateString("en-US", { month: "short", day: "numeric" });
  return `${two(d.getHours())}:${two(d.getMinutes())} ${day}`;
}

/** "now", "in 5m", "in 2h 10m", "in 20h", "in 3d". */
export function inLabel(ms: number, now: number): string {
  const m = Math.round((ms - now) / 60_000);
  if (m <= 0) return "now";
  if (m < 60) return `in ${m}m`;
  const h = Math.floor(m / 60);
  if (h < 10) return m % 60 ? `in ${h}h ${m % 60}m` : `in ${h}h`;
  if (h < 48) return `in ${h}h`;
  return `in ${Math.round(h / 24)}d`;
}

export function scheduleSummary(s: { time?: unknown; days?: unknown }): string {
  const listed = Array.isArray(s.days) ? s.days.filter((d): d is number => typeof d === "number") : [];
  const days = [...new Set(listed.length ? listed : [0, 1, 2, 3, 4, 5, 6])].sort((a, b) => a - b);
  const key = days.join(",");
  const text =
    key === "0,1,2,3,4,5,6"
      ? "every day"
      : key === "1,2,3,4,5"
        ? "weekdays"
        : key === "0,6"
          ? "weekends"
          : [...days.filter((d) => d !== 0), ...days.filter((d) => d === 0)].map((d) => SHORT_DAYS[d]).join(", ");
  return `${text} ${String(s.time ?? "")}`;
}

export function triggerLabel(t: Trigger, item: QueueItem, sent: readonly unknown[], now: number): string {
  if (t.kind === "time") {
    const at = typeof t.at === "number" ? t.at : NaN;
    if (Number.isNaN(at)) return "";
    return at <= now ? `due since ${whenLabel(at, now)}` : `at ${whenLabel(at, now)}`;
  }
  if (t.kind === "schedule") {
    const summary = scheduleSummary(t);
    const next = dueAt(item, sent);
    if (next === undefined) return summary;
    return next <= now ? `${summary} · due now` : `${summary} · next ${inLabel(next, now)}`;
  }
  return "";
}

export interface LabelAgent {
  id: string;
  name: string;
  status: string;
}

const agentName = (id: string | undefined, agents: readonly LabelAgent[]) =>
  agents.find((a) => a.id === id)?.name ?? (id ?? "").slice(0, 8);

export function conditionLabel(
  t: Trigger | null | undefined,
  agents: readonly LabelAgent[],
  item: QueueItem,
  sent: readonly unknown[],
  now: number,
): string {
  if (!t) return "";
  if (t.kind === "session-idle") return `after ${agentName(t.sessionId, agents)} finishes`;
  return triggerLabel(t, item, sent, now);
}

/** "{name} to finish" while the agent an item waits on is not idle. */
export function waitLabel(t: Trigger | null | undefined, agents: readonly LabelAgent[]): string | undefined {
  if (t?.kind !== "session-idle") return undefined;
  const a = agents.find((x) => x.id === t.sessionId);
  return a?.status === "idle" ? undefined : `${agentName(t.sessionId, agents)} to finish`;
}

export type Group = "scheduled" | "waiting" | "ready";

export function itemGroup(item: QueueItem, released: boolean): Group {
  if (hasTimeTrigger(item)) return "scheduled";
  if (item.after && !released) return "waiting";
  return "ready";
}

export function scheduledSortKey(item: QueueItem, sent: readonly unknown[]): number {
  if (runNowPending(item, sent)) return 0;
  return dueAt(item, sent) ?? Number.MAX_SAFE_INTEGER;
}

export interface SendEntry {
  id?: string;
  at: number;
  due?: number;
  text?: string;
  error?: string;
  [extra: string]: unknown;
}

export const isLate = (e: SendEntry) => typeof e.due === "number" && e.at - e.due > LATE_MS;

export interface QueueView {
  queue?: { items?: QueueItem[]; paused?: boolean; [extra: string]: unknown } | null;
  /** The parsed sent log, `{sent: [...]}`. */
  sent?: unknown;
  [extra: string]: unknown;
}

/** The entries of a session's sent log. */
export function sentEntries(entry: QueueView | undefined): unknown[] {
  const log = entry?.sent;
  if (Array.isArray(log)) return log;
  const list = log && typeof log === "object" ? (log as { sent?: unknown }).sent : undefined;
  return Array.isArray(list) ? list : [];
}

export const pendingItems = (entry: QueueView | undefined) =>
  (entry?.queue?.items ?? []).filter((i) => !alreadySent(i, sentEntries(entry)));

/** Every send of the last 24 hours, newest first, with its session and a label. */
export function recentSends(
  queues: Readonly<Record<string, QueueView>>,
  now: number,
): (SendEntry & { sessionId: string; label: string })[] {
  const out: (SendEntry & { sessionId: string; label: string })[] = [];
  for (const [sessionId, entry] of Object.entries(queues)) {
    for (const raw of sentEntries(entry)) {
      if (!raw || typeof raw !== "object") continue;
      const e = raw as SendEntry;
      if (typeof e.at !== "number" || now - e.at > RECENT_MS) continue;
      const item = entry.queue?.items?.find((i) => i.id === e.id);
      out.push({ ...e, sessionId, label: e.text || item?.text || "(prompt)" });
    }
  }
  return out.sort((a, b) => b.at - a.at);
}
