import { describe, expect, it } from "vitest";
import type { QueueEntry } from "../../shell/types";
import { artifactsPill, requestLine, scheduledCount } from "./badges";

describe("sidebar badges", () => {
  it("counts only pending items with a time or schedule trigger", () => {
    const queues = {
      a: {
        queue: {
          items: [
            { id: "1", text: "x", after: { kind: "time", at: 5 } },
            { id: "2", text: "y", after: { kind: "schedule", at: "9:00" } },
            { id: "3", text: "z", after: { kind: "idle" } },
            { id: "4", text: "sent", after: { kind: "time", at: 1 } },
          ],
        },
        sent: { sent: [{ id: "4", at: 2 }] },
      },
      b: { queue: { items: [{ id: "5", text: "w" }] } },
    } as unknown as Record<string, QueueEntry>;
    expect(scheduledCount(queues)).toBe(2);
    expect(scheduledCount({})).toBe(0);
  });

  it.each<[number, number, ReturnType<typeof artifactsPill>]>([
    [2, 5, { text: "2 new", title: "2 new artifacts", fresh: true }],
    [1, 5, { text: "1 new", title: "1 new artifact", fresh: true }],
    [0, 5, { text: "5", fresh: false }],
    [0, 0, null],
  ])("artifacts pill with %s unseen of %s", (unseen, count, want) =>
    expect(artifactsPill(unseen, count)).toEqual(want),
  );

  it.each<[string, boolean, Record<string, unknown> | undefined, string | null, boolean?]>([
    ["a hand-over", true, { action: "handoff" }, "Moving into Korvane"],
    [
      "a close waiting for a permission",
      true,
      { action: "exit", waiting: "a permission" },
      "Closing · waiting: a permission",
    ],
    ["a close", true, { action: "exit" }, "Closing…"],
    ["a served request", true, { action: "exit", servedAt: 3 }, null],
    ["no running process", false, { action: "exit" }, null],
    ["no request", true, undefined, null],
    // A stopped job has no request: the close shows from the click until the session has ended.
    ["a close asked here, no request", true, undefined, "Closing…", true],
    ["a close asked here, its process gone", false, undefined, "Closing…", true],
    ["a hand-over while a close is asked", true, { action: "handoff" }, "Moving into Korvane", true],
  ])("request line: %s", (_, running, request, want, closing) =>
    expect(requestLine({ cli: running ? ({ id: "x" } as never) : undefined }, request, closing)).toBe(want),
  );
});
