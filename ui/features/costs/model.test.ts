import { describe, expect, it } from "vitest";
import { bucketDays, buckets, buildCostsModel, folderProject, formatDollars, niceMax, projectNames } from "./model";

const NOW = new Date(2026, 2, 15, 12); // 15 March 2026, local
const entry = (date: string, totalCost: number, models: [string, number][] = []) => ({
  date,
  totalCost,
  totalTokens: 1000,
  modelBreakdowns: models.map(([modelName, cost]) => ({ modelName, cost })),
});

describe("cost model", () => {
  const data = {
    projects: {
      "-Users-ann-dev-shop": [entry("2026-03-15", 2, [["claude-opus-4-5-20251101", 2]]), entry("2026-03-09", 1)],
      "-home-ann-shop": [entry("2026-03-14", 3, [["claude-sonnet-4-5", 3]])],
      "-Users-ann-dev-shop-wt": [entry("2026-03-02", 4)],
      "-old": [entry("2025-12-01", 9)],
    },
  };
  const agents = [{ project: "shop", cwd: "/home/ann/shop", session: { repo: { root: "/Users/ann/dev/shop-wt" } } }];
  const m = buildCostsModel(data, agents, 7, NOW)!;

  it("sums days, the last week, the month and its projection", () => {
    expect(m.days.map((d) => d.date)).toEqual([
      "2026-03-09",
      "2026-03-10",
      "2026-03-11",
      "2026-03-12",
      "2026-03-13",
      "2026-03-14",
      "2026-03-15",
    ]);
    expect([m.today, m.last7, m.rangeTotal, m.month]).toEqual([2, 6, 6, 10]);
    expect(m.monthProjection).toBeCloseTo((10 / 15) * 31);
    expect(m.dailyAvg).toBeCloseTo(6 / 7);
  });

  it("joins folders of one project, names unmapped ones, and lists out-of-range projects last", () => {
    expect(m.projects.map((p) => [p.name, p.inRange, p.total, p.today])).toEqual([
      ["shop", 6, 10, 2],
      ["-old", 0, 9, 0],
    ]);
    expect(m.projects[0].series).toEqual([1, 0, 0, 0, 0, 3, 2]);
    expect(m.projects[0].topModel).toBe("Sonnet 4.5");
    expect(m.models).toEqual(["Sonnet 4.5", "Opus 4.5"]);
  });

  it.each([
    [10, 30],
    [400, 401],
  ])("all time with the earliest entry %i days ago spans %i days", (ago, days) => {
    const earliest = new Date(2026, 2, 15 - ago);
    const d = `${earliest.getFullYear()}-${String(earliest.getMonth() + 1).padStart(2, "0")}-${String(earliest.getDate()).padStart(2, "0")}`;
    const model = buildCostsModel({ daily: [entry(d, 1)] }, [], 0, NOW)!;
    expect(model.rangeDays).toBe(days);
    expect(model.allTime).toBe(true);
  });

  it("reads a report without projects as one project, and no data as no model", () => {
    expect(buildCostsModel({ daily: [entry("2026-03-15", 1)] }, [], 30, NOW)!.projects[0].name).toBe("all");
    expect(buildCostsModel(null, [], 30, NOW)).toBeNull();
  });
});

describe("project names", () => {
  it.each([
    ["-Users-ann-dev-shop", "shop"],
    ["-Users-ann-projects-a-b", "a-b"],
    ["-Users-ann-", "-Users-ann-"],
    ["-home-ann-x", "x"],
    ["-home-ann-code-billing-api", "billing-api"],
    ["-home-ann-mapped", "Mapped"],
    ["-tmp-run-1-code-billing", "billing"],
    ["-srv-a-b", "-srv-a-b"],
  ])("%s → %s", (folder, name) => {
    const paths = { "-tmp-run-1-code-billing": "/tmp/run-1/code/billing/", "-home-ann-mapped": "/home/ann/mapped" };
    expect(folderProject(folder, projectNames([{ project: "Mapped", cwd: "/home/ann/mapped" }]), paths)).toBe(name);
  });
});

describe("axis and bars", () => {
  it.each([
    [0, 10],
    [0.3, 0.3],
    [1, 1],
    [1.2, 1.5],
    [2.6, 3],
    [7, 8],
    [8.5, 10],
    [99.999, 100],
    [1234, 1500],
  ])("nice maximum of %f is %f", (v, max) => expect(niceMax(v)).toBeCloseTo(max));

  it.each([
    [95, 1],
    [96, 7],
    [630, 7],
    [631, 14],
    [700, 14],
    [1261, 21],
  ])("a range of %i days has bars of %i days", (days, size) => expect(bucketDays(days)).toBe(size));

  it("cuts bars from the newest day, leaving the oldest shorter", () => {
    const days = Array.from({ length: 10 }, (_, i) => ({ date: `d${i}`, total: i, byProject: { a: i }, byModel: {} }));
    const b = buckets(days, 7, "project");
    expect(b.map((x) => [x.date, x.last, x.total, x.parts.a])).toEqual([
      ["d0", "d2", 3, 3],
      ["d3", "d9", 42, 42],
    ]);
  });

  it.each([
    [99.999, false, "$100.00"],
    [1234.4, false, "$1,234"],
    [1234.4, true, "$1234.40"],
    [5, false, "$5.00"],
  ])("%f (exact %s) is %s", (v, exact, text) => expect(formatDollars(v, exact)).toBe(text));
});
