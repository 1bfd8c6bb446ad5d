import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { intakeCostReport } from "./intake";

// One day as ccusage's daily report gives it, grouped by project.
const day = (date: string, extra: object = {}) => ({
  date,
  inputTokens: 10,
  totalTokens: 30,
  totalCost: 1.5,
  modelsUsed: ["claude-sonnet-4-5"],
  modelBreakdowns: [{ modelName: "claude-sonnet-4-5", inputTokens: 10, outputTokens: 20, cost: 1.5 }],
  ...extra,
});
const report = (data: object) => ({ fetchedAt: 5, data });
const good = {
  projects: { "-home-u-api": [day("2026-12-01"), day("2026-12-02")] },
  totals: { totalCost: 3, unpricedModels: [] },
  folders: { "-home-u-api": "/home/u/api" },
  prices: "offline",
};

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => (warn = vi.spyOn(console, "warn").mockImplementation(() => {})));
afterEach(() => warn.mockRestore());

describe("cost report intake", () => {
  it("keeps a whole report as it is", () => {
    expect(intakeCostReport(report(good))).toEqual(report(good));
    expect(warn).not.toHaveBeenCalled();
  });

  const withDay = (bad: unknown) => ({ ...good, projects: { "-home-u-api": [day("2026-12-01"), bad] } });
  it.each<[string, unknown, unknown]>([
    ["a day that is no object", withDay("2026-12-02"), good.projects["-home-u-api"].slice(0, 1)],
    [
      "a text cost",
      withDay(day("2026-12-02", { totalCost: "2" })),
      [day("2026-12-01"), { ...day("2026-12-02"), totalCost: undefined }],
    ],
    [
      "a breakdown that is no object",
      withDay(day("2026-12-02", { modelBreakdowns: [null, day("x").modelBreakdowns[0]] })),
      [day("2026-12-01"), day("2026-12-02")],
    ],
    [
      "a text token count in a breakdown",
      withDay(day("2026-12-02", { modelBreakdowns: [{ modelName: "m", inputTokens: "9" }] })),
      [day("2026-12-01"), day("2026-12-02", { modelBreakdowns: [{ modelName: "m" }] })],
    ],
    [
      "a project that is no list",
      { ...good, projects: { "-home-u-api": good.projects["-home-u-api"], x: 3 } },
      good.projects["-home-u-api"],
    ],
  ])("leaves out %s and keeps the rest", (_, data, apiDays) => {
    const kept = intakeCostReport(report(data as object));
    expect(JSON.parse(JSON.stringify(kept?.data?.projects?.["-home-u-api"]))).toEqual(
      JSON.parse(JSON.stringify(apiDays)),
    );
    expect(Object.keys(kept?.data?.projects ?? {})).toEqual(["-home-u-api"]);
    expect(warn).toHaveBeenCalled();
  });

  it.each<[string, object, object]>([
    ["a number folder", { folders: { a: 1, b: "/b" } }, { folders: { b: "/b" } }],
    ["an unknown price list", { prices: "cheap" }, {}],
    ["a number among unpriced models", { totals: { unpricedModels: ["m", 2] } }, { totals: { unpricedModels: ["m"] } }],
    ["a daily list that is no list", { daily: { a: 1 } }, {}],
  ])("drops %s", (_, data, kept) => {
    expect(intakeCostReport(report(data))?.data).toEqual(kept);
  });

  it.each<[string, unknown, unknown]>([
    ["nothing stored", null, null],
    ["no fetch time", { data: good }, null],
    ["a text fetch time", { fetchedAt: "5", data: good }, null],
    ["a list", [report(good)], null],
    ["data that is no object", { fetchedAt: 5, data: "x" }, { fetchedAt: 5 }],
  ])("takes %s as no report or one without data", (_, raw, expected) => {
    expect(intakeCostReport(raw)).toEqual(expected);
  });
});
