// When a queued prompt may be sent: the due rules Korvane applies to the queue
// files, so that an item is due here exactly when the app shows it due.

const time = (value) => (typeof value === "number" && Number.isFinite(value) ? Math.trunc(value) : undefined);

/** The latest send of the item with this id, or undefined. */
export function lastSentAt(sent, id) {
  let last;
  for (const entry of sent) {
    if (!entry || typeof entry !== "object" || entry.id !== id) continue;
    const at = time(entry.at);
    if (at !== undefined && (last === undefined || at > last)) last = at;
  }
  return last;
}

const idOf = (item) => (item && typeof item.id === "string" ? item.id : "");
const kindOf = (item) => (item && item.after && typeof item.after === "object" ? item.after.kind : undefined);

/** Sent already: scheduled items repeat; a run-now request stands until a send at or after it. */
export function alreadySent(item, sent) {
  if (kindOf(item) === "schedule") return false;
  const last = lastSentAt(sent, idOf(item));
  if (last === undefined) return false;
  const runNow = time(item && item.runNowAt);
  return runNow === undefined || last >= runNow;
}

export function runNowPending(item, sent) {
  const runNow = time(item && item.runNowAt);
  if (runNow === undefined) return false;
  const last = lastSentAt(sent, idOf(item));
  return last === undefined || last < runNow;
}

function clockField(text) {
  const digits = text.startsWith("+") ? text.slice(1) : text;
  if (!/^[0-9]+$/.test(digits)) return undefined;
  const value = Number(digits);
  return value <= 0xffffffff ? value : undefined;
}

/**
 * The first local H:MM on one of `days` (0 = Sunday; empty: every day) strictly
 * after `base`, looking at base's own date and the seven after it; local times a
 * daylight-saving change skips are passed over.
 */
export function nextScheduleTime(text, days, base) {
  const trimmed = String(text).trim();
  const colon = trimmed.indexOf(":");
  if (colon < 0 || trimmed.length > 5) return undefined;
  const hour = clockField(trimmed.slice(0, colon));
  const minute = clockField(trimmed.slice(colon + 1));
  if (hour === undefined || minute === undefined || hour >= 24 || minute >= 60) return undefined;
  const allowed = days.length ? days : [0, 1, 2, 3, 4, 5, 6];
  const start = new Date(Math.floor(base / 1000) * 1000);
  for (let offset = 0; offset <= 7; offset++) {
    const at = new Date(start.getFullYear(), start.getMonth(), start.getDate() + offset, hour, minute, 0, 0);
    if (Number.isNaN(at.getTime()) || at.getHours() !== hour || at.getMinutes() !== minute) continue;
    if (at.getTime() > base && allowed.includes(at.getDay())) return at.getTime();
  }
  return undefined;
}

/** When the item's time or schedule lets it run (possibly ahead); undefined without one. */
export function itemDueAt(item, sent) {
  const kind = kindOf(item);
  if (kind === "time") return alreadySent(item, sent) ? undefined : time(item.after.at);
  if (kind !== "schedule") return undefined;
  const base = time(item.armedAt) ?? time(item.createdAt) ?? 0;
  const last = lastSentAt(sent, idOf(item)) ?? 0;
  const days = Array.isArray(item.after.days)
    ? item.after.days.filter((d) => Number.isInteger(d) && d >= 0).map((d) => d % 2 ** 32)
    : [];
  return typeof item.after.time === "string" ? nextScheduleTime(item.after.time, days, Math.max(last, base)) : undefined;
}

/**
 * The item to send now from a queue, with the time it came due, or undefined:
 * a pending run-now first, then the queue's order; paused items, blank texts and
 * sent items never, timed ones once due, "after another session" ones while that
 * session is idle (`statusOf` reads its status).
 */
export function nextDueItem(queue, sent, now, statusOf) {
  if (!queue || typeof queue !== "object" || queue.paused === true || !Array.isArray(queue.items)) return undefined;
  const items = queue.items.filter((item) => item && typeof item === "object");
  const ordered = [...items.filter((i) => runNowPending(i, sent)), ...items.filter((i) => !runNowPending(i, sent))];
  for (const item of ordered) {
    if (item.paused === true || typeof item.text !== "string" || !item.text.trim()) continue;
    if (runNowPending(item, sent)) return { item };
    if (alreadySent(item, sent)) continue;
    const kind = kindOf(item);
    if (kind === undefined) return { item };
    if (kind === "session-idle") {
      if (typeof item.after.sessionId === "string" && statusOf(item.after.sessionId) === "idle") return { item };
      continue;
    }
    const due = itemDueAt(item, sent);
    if (due !== undefined && due <= now) return { item, due };
  }
  return undefined;
}
