import { describe, expect, it } from "vitest";
import { formatApprox, formatRange, lastTurnSummary, parseTailProgress, timeLeftFromReports, usualTimeLeft } from ".";

const MIN = 60_000;

describe("formats", () => {
  it.each([
    [formatApprox(0.5), "< 1 min"],
    [formatApprox(7.4), "≈ 7 min"],
    [formatApprox(13), "≈ 15 min"],
    [formatApprox(25), "20+ min"],
    [formatRange(0.2, 0.9), "1–2 min"],
    [formatRange(3, 8), "3–8 min"],
    [formatRange(5, 21), "5+ min"],
  ])("%s", (got, want) => expect(got).toBe(want));
});

describe("usual time left", () => {
  it.each([
    ["too few past turns", Array(9).fill(10 * MIN), 0, null],
    ["3 of 12 longer (25 %)", [...Array(9).fill(MIN), 20 * MIN, 21 * MIN, 22 * MIN], 5 * MIN, null],
    ["none of 30 longer", Array(30).fill(MIN), 5 * MIN, { long: true }],
    ["steady past turns", Array(12).fill(8 * MIN), 2 * MIN, { eta: "≈ 6 min" }],
    [
      "spread past turns",
      [3, 3, 4, 4, 5, 10, 12, 14, 16, 18, 19, 19].map((m) => m * MIN),
      2.5 * MIN,
      { eta: "2–16 min" },
    ],
    ["nearly done", Array(12).fill(3 * MIN), 2.5 * MIN, { eta: "< 1 min" }],
  ])("%s", (_, d, e, out) => expect(usualTimeLeft(d, e)).toEqual(out));
});

describe("time left from reports", () => {
  const t0 = 1_000_000;
  it.each([
    ["no reports", [], t0, null],
    [
      "a span under 15 s",
      [
        { percent: 30, at: t0 },
        { percent: 60, at: t0 + 10_000 },
      ],
      t0 + 10_000,
      { eta: "estimating…" },
    ],
    [
      "finishing",
      [
        { percent: 30, at: t0 },
        { percent: 90, at: t0 + 10_000 },
      ],
      t0 + 10_000,
      { eta: "finishing up" },
    ],
    [
      "stale after reports every 10 s",
      [0, 1, 2, 3].map((i) => ({ percent: 20 + i * 5, at: t0 + i * 10_000 })),
      t0 + 30_000 + 150_000,
      { stale: "last update 2m ago" },
    ],
    [
      "a steady pace",
      [
        { percent: 20, at: t0 },
        { percent: 40, at: t0 + 2 * MIN },
      ],
      t0 + 2 * MIN,
      { eta: "≈ 6 min" },
    ],
    [
      "a pace that changed",
      [
        { percent: 20, at: t0 },
        { percent: 25, at: t0 + 5 * MIN },
        { percent: 30, at: t0 + 6 * MIN },
        { percent: 50, at: t0 + 7 * MIN },
      ],
      t0 + 7 * MIN,
      { eta: "4–8 min" },
    ],
  ])("%s", (_, reports, now, out) => expect(timeLeftFromReports(reports, now)).toEqual(out));
});

describe("command output progress", () => {
  it.each([
    ["building 3/10 files, 45%", { done: 3, total: 10, percent: 30 }],
    ["step 1/1", {}],
    ["on 2024/05/06 at 50 %", { percent: 50 }],
    ["version 1.2/3", {}],
    ["done 120%", {}],
    ["12.5% then 40%", { percent: 40 }],
  ])("%s", (line, want) => expect(parseTailProgress(line)).toEqual({ line, ...want }));

  it("takes the last deciding line and reports the last line", () => {
    expect(parseTailProgress("4/8 tests\nwaiting…\n\n")).toEqual({ line: "waiting…", done: 4, total: 8, percent: 50 });
  });
});

describe("last turn summary", () => {
  const now = 100 * 3_600_000;
  const idle = (lastTurn: object) => ({ status: "idle", lastTurn });
  it.each([
    [idle({ startedAt: now - 200_000, endedAt: now - 125_000 }), { text: "Done in 1m 15s", stopped: false }],
    [
      idle({ startedAt: now - 100_000, endedAt: now - 40_000, percent: 40, step: "tests" }),
      { text: "Stopped at 40% after 1m 00s · tests", stopped: true },
    ],
    [idle({ startedAt: now - 8 * 3_600_000, endedAt: now - 7 * 3_600_000, percent: 40 }), null],
    [{ status: "working", lastTurn: { endedAt: now } }, null],
  ])("%o", (s, out) => expect(lastTurnSummary(s, now)).toEqual(out));
});
