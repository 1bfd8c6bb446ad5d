// The plugin's due rules against the table the core's and the page's tests read
// (tests/fixtures/due_rules.json), so that the plugin sends an item exactly when
// Korvane shows it due; then the choice of the one item a turn's end sends.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, describe, test } from "node:test";
import { alreadySent, itemDueAt, lastSentAt, nextDueItem, nextScheduleTime } from "../../plugin/korvane/hooks/due.js";

const table = JSON.parse(fs.readFileSync(new URL("../fixtures/due_rules.json", import.meta.url), "utf8"));
const zoneBefore = process.env.TZ;
after(() => {
  process.env.TZ = zoneBefore;
});

// "@YYYY-MM-DD HH:MM[:SS]" is local time in the zone in force; "@...Z" is UTC.
function resolveTimes(v) {
  if (typeof v === "string" && v.startsWith("@")) {
    const body = v.slice(1);
    if (body.endsWith("Z")) return Date.parse(body);
    const [d, t] = body.split(" ");
    const [y, mo, da] = d.split("-").map(Number);
    const [h, mi, s = 0] = t.split(":").map(Number);
    return new Date(y, mo - 1, da, h, mi, s).getTime();
  }
  if (Array.isArray(v)) return v.map(resolveTimes);
  if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, resolveTimes(x)]));
  return v;
}

// "due_now" is the core's judgement, which never sends an item without a trigger; the
// plugin's is nextDueItem below. Upcoming texts are the core's alone.
const RULES = {
  item_due_at: (c) => itemDueAt(c.item, c.sent ?? []) ?? null,
  already_sent: (c) => alreadySent(c.item, c.sent ?? []),
  next_schedule_time: (c) => nextScheduleTime(c.time, c.days, c.base) ?? null,
  last_sent_at: (c) => lastSentAt(c.sent ?? [], c.id) ?? null,
};

for (const zone of table.zones) {
  describe(`the shared due rules in ${zone}`, () => {
    for (const raw of table.cases.filter((c) => RULES[c.fn] && (!c.onlyIn || c.onlyIn === zone))) {
      test(raw.name, () => {
        process.env.TZ = zone;
        const c = resolveTimes(raw);
        assert.deepEqual(RULES[c.fn](c), c.expect);
      });
    }
  });
}

describe("the item a turn's end sends", () => {
  const NOW = 1_000_000;
  const item = (id, over = {}) => ({ id, text: `text ${id}`, createdAt: 1, ...over });
  const idle = (id) => (id === "s_idle" ? "idle" : "working");
  const cases = [
    ["the first plain item", { items: [item("a"), item("b")] }, [], "a"],
    ["none from a paused queue", { paused: true, items: [item("a")] }, [], undefined],
    ["past a paused item, a blank text and a sent one", { items: [item("p", { paused: true }), item("e", { text: "  " }), item("s"), item("b")] }, [{ id: "s", at: 5 }], "b"],
    ["a pending run-now before the queue's order", { items: [item("a"), item("r", { runNowAt: 10 })] }, [], "r"],
    ["a run-now already sent gives way", { items: [item("r", { runNowAt: 10, after: { kind: "time", at: NOW + 1 } }), item("b")] }, [{ id: "r", at: 10 }], "b"],
    ["a timed item once due, not before", { items: [item("t", { after: { kind: "time", at: NOW + 1 } }), item("u", { after: { kind: "time", at: NOW } })] }, [], "u"],
    ["an after-agent item while that agent is idle", { items: [item("w", { after: { kind: "session-idle", sessionId: "s_busy" } }), item("i", { after: { kind: "session-idle", sessionId: "s_idle" } })] }, [], "i"],
    ["nothing from junk", { items: [null, 7, "x"] }, [], undefined],
    ["nothing from a queue without items", { v: 1 }, [], undefined],
  ];
  for (const [name, queue, sent, expected] of cases) {
    test(name, () => assert.equal(nextDueItem(queue, sent, NOW, idle)?.item.id, expected));
  }
});
