import { afterAll, describe, expect, it } from "vitest";
import { loadDueTable, resolveTimes, type DueCase } from "./dueTable";
import { alreadySent, dueAt, isDue, lastSentAt, nextOccurrence, parseQueueTime, type QueueItem } from "./rules";

const table = loadDueTable();
const zoneBefore = process.env.TZ;
afterAll(() => {
  process.env.TZ = zoneBefore;
});

// The page computes no text of upcoming entries; those cases are the core's alone.
const PAGE_FNS = new Set(["item_due_at", "due_now", "already_sent", "next_schedule_time", "last_sent_at"]);

function run(c: DueCase): unknown {
  const item = c.item as QueueItem;
  const sent = c.sent ?? [];
  switch (c.fn) {
    case "item_due_at":
      return dueAt(item, sent) ?? null;
    case "due_now":
      return isDue(item, sent, c.now!);
    case "already_sent":
      return alreadySent(item, sent);
    case "next_schedule_time":
      return nextOccurrence({ time: c.time, days: c.days }, c.base!) ?? null;
    default:
      return lastSentAt(sent, c.id!) ?? null;
  }
}

describe.each(table.zones)("due rules of the shared table in %s", (zone) => {
  const cases = table.cases.filter((c) => PAGE_FNS.has(c.fn) && (!c.onlyIn || c.onlyIn === zone));
  it.each(cases.map((c) => [c.name, c] as const))("%s", (_, raw) => {
    process.env.TZ = zone;
    const c = resolveTimes(raw);
    expect(run(c)).toEqual(c.expect);
  });
});

describe("the editor's time field", () => {
  it.each([
    ["09:30", { hour: 9, minute: 30 }],
    [" 9:30 ", { hour: 9, minute: 30 }],
    ["9:5", null],
    ["24:00", null],
    ["+9:30", null],
  ])("%s", (text, out) => expect(parseQueueTime(text)).toEqual(out));
});
