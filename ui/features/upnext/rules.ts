// When a queued prompt is due, by the same rules as the core, so the page shows
// the times at which the core will really send.

export interface Trigger {
  kind: string;
  at?: unknown;
  time?: unknown;
  days?: unknown;
  sessionId?: string;
  [extra: string]: unknown;
}

export interface QueueItem {
  id: string;
  text?: string;
  after?: Trigger | null;
  runNowAt?: unknown;
  createdAt?: unknown;
  armedAt?: unknown;
  paused?: boolean;
  [extra: string]: unknown;
}

export interface SentEntry {
  id?: unknown;
  at?: unknown;
}

export interface Schedule {
  time: unknown;
  days?: unknown;
}

const num = (v: unknown): number | undefined =>
  typeof v === "number" && Number.isFinite(v) ? Math.trunc(v) : undefined;

export function lastSentAt(sent: readonly unknown[], id: string): number | undefined {
  let best: number | undefined;
  for (const e of sent) {
    if (!e || typeof e !== "object") continue;
    const s = e as SentEntry;
    const at = num(s.at);
    if (s.id === id && at !== undefined && (best === undefined || at > best)) best = at;
  }
  return best;
}

export function alreadySent(item: QueueItem, sent: readonly unknown[]): boolean {
  if (item.after?.kind === "schedule") return false;
  const last = lastSentAt(sent, item.id);
  if (last === undefined) return false;
  const runNow = num(item.runNowAt);
  return !(runNow !== undefined && runNow > last);
}

export function runNowPending(item: QueueItem, sent: readonly unknown[]): boolean {
  const runNow = num(item.runNowAt);
  if (runNow === undefined) return false;
  const last = lastSentAt(sent, item.id);
  return last === undefined || runNow > last;
}

/** A schedule time as the core reads it: optional "+", one or two digit hour and minute. */
export function parseScheduleTime(text: unknown): { hour: number; minute: number } | null {
  if (typeof text !== "string") return null;
  const m = /^\+?(\d{1,2}):(\d{1,2})$/.exec(text.trim());
  if (!m) return null;
  const hour = Number(m[1]);
  const minute = Number(m[2]);
  return hour < 24 && minute < 60 ? { hour, minute } : null;
}

/** The stricter form the editor accepts: "9:30" or "09:30". */
export function parseQueueTime(text: string): { hour: number; minute: number } | null {
  return /^\d{1,2}:\d{2}$/.test(text.trim()) ? parseScheduleTime(text) : null;
}

/** The first local occurrence later than `base` on an allowed weekday, within a week. */
export function nextOccurrence(schedule: Schedule, base: number): number | undefined {
  const t = parseScheduleTime(schedule.time);
  if (!t) return undefined;
  const listed = Array.isArray(schedule.days) ? schedule.days.filter((d): d is number => typeof d === "number") : [];
  const days = listed.length ? new Set(listed) : null;
  const b = new Date(base);
  for (let offset = 0; offset <= 7; offset++) {
    const d = new Date(b.getFullYear(), b.getMonth(), b.getDate() + offset, t.hour, t.minute, 0, 0);
    // A time that does not exist that day (skipped by a clock change) comes out shifted.
    if (d.getHours() !== t.hour || d.getMinutes() !== t.minute) continue;
    if (d.getTime() > base && (!days || days.has(d.getDay()))) return d.getTime();
  }
  return undefined;
}

export function dueAt(item: QueueItem, sent: readonly unknown[]): number | undefined {
  const after = item.after;
  if (!after) return undefined;
  if (after.kind === "time") return alreadySent(item, sent) ? undefined : num(after.at);
  if (after.kind === "schedule") {
    const armed = num(item.armedAt) ?? num(item.createdAt) ?? 0;
    return nextOccurrence(after as Schedule, Math.max(lastSentAt(sent, item.id) ?? 0, armed));
  }
  return undefined;
}

export function isDue(item: QueueItem, sent: readonly unknown[], now: number): boolean {
  if (runNowPending(item, sent)) return true;
  const at = dueAt(item, sent);
  return at !== undefined && at <= now;
}

export function hasTimeTrigger(item: QueueItem): boolean {
  return item.after?.kind === "time" || item.after?.kind === "schedule";
}
