import { describe, expect, it } from "vitest";
import { statusLimits } from "./Footer";
import { joinLabels } from "./SuggestionCard";

describe("sidebar footer", () => {
  it("shows two unexpired known limits, amber from an unrounded 80 %", () => {
    const now = 2_000_000_000_000;
    const got = statusLimits(
      [
        { kind: "five_hour", percentUsed: 79.6, resetsAt: now + 3_600_000 },
        { kind: "extra", percentUsed: 99 },
        { kind: "seven_day", percentUsed: 50, resetsAt: now - 1 },
        { kind: "seven_day_opus", percentUsed: 85, resetsAt: now + 90 * 60_000 },
        { kind: "seven_day", percentUsed: 10 },
      ],
      now,
    );
    expect(got).toEqual([
      { text: "5h 80%", high: false, reset: "1h 0m" },
      { text: "opus 85%", high: true, reset: "1h 30m" },
    ]);
  });
});

describe("suggestion card labels", () => {
  it.each<[string[], string]>([
    [["web-app", "web_api"], "web-app and web_api"],
    [["a", "b", "c"], "a, b, c"],
    [["a", "b", "c", "d", "e"], "a, b and 3 more"],
  ])("%j", (labels, want) => expect(joinLabels(labels)).toBe(want));
});
