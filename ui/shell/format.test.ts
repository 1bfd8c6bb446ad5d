import { describe, expect, it } from "vitest";
import {
  assignSeriesColors,
  branchTone,
  classNames,
  contextLevel,
  contextPercent,
  formatAge,
  formatCost,
  formatCountdown,
  formatElapsed,
  formatTokens,
  modelLabel,
  shellWord,
  formatDollars,
  nameHue,
  projectName,
  seriesColor,
  seriesColorMap,
  sharedPrefix,
  stripSharedPrefix,
} from "./format";

describe("formatting", () => {
  it("names projects", () => {
    expect(projectName("/code/api/")).toBe("api");
    expect(projectName("/code/api")).toBe("api");
    expect(projectName("/")).toBe("");
  });

  it("formats ages at their thresholds", () => {
    const now = 1_700_000_000_000;
    const cases: [number, string][] = [
      [59_400, "59s"],
      [59_500, "1m"],
      [3_599_000, "59m"],
      [3_600_000, "1h"],
      [86_399_000, "23h"],
      [86_400_000, "1d"],
      [-5_000, "0s"],
    ];
    for (const [ago, text] of cases) expect(formatAge(now - ago, now)).toBe(text);
    expect(formatAge(0, now)).toBe("");
    expect(formatAge(undefined, now)).toBe("");
  });

  it("formats countdowns from seconds, milliseconds and dates alike", () => {
    const now = 1_700_000_000_000;
    const at = now + (2 * 60 + 5) * 60_000;
    expect(formatCountdown(at, now)).toBe("2h 5m");
    expect(formatCountdown(at / 1000, now)).toBe("2h 5m");
    expect(formatCountdown(new Date(at).toISOString(), now)).toBe("2h 5m");
    expect(formatCountdown(now - 1000, now)).toBe("now");
    expect(formatCountdown(now + 30 * 60_000, now)).toBe("30m");
    expect(formatCountdown(now + (3 * 24 + 4) * 3_600_000, now)).toBe("3d 4h");
    expect(formatCountdown("not a date", now)).toBe("");
    expect(formatCountdown(undefined, now)).toBe("");
  });

  it("formats tokens and costs", () => {
    const tokens: [number, string][] = [
      [999, "999"],
      [1234, "1.2k"],
      [9999, "10.0k"],
      [12345, "12k"],
      [999_999, "1000k"],
      [1_500_000, "1.5M"],
    ];
    for (const [n, text] of tokens) expect(formatTokens(n)).toBe(text);
    expect(formatTokens(undefined)).toBe("");
    expect(formatCost(9.999)).toBe("$10.00");
    expect(formatCost(10)).toBe("$10");
    expect(formatCost(1.5)).toBe("$1.50");
    expect(formatCost(null)).toBe("");
  });

  it("labels models", () => {
    const cases: [string, string][] = [
      ["claude-opus-4-5-20251101", "Opus 4.5"],
      ["claude-sonnet-4-20250514", "Sonnet 4"],
      ["claude-haiku-4-5", "Haiku 4.5"],
      ["claude-opus-4-6[1m]", "Opus 4.6 · 1M"],
      ["SONNET 3.7", "Sonnet 3.7"],
      ["gpt-5", "gpt-5"],
      ["", ""],
    ];
    for (const [id, label] of cases) expect(modelLabel(id)).toBe(label);
  });

  it("tones branches and context levels", () => {
    expect(branchTone("Main")).toContain("red-700");
    expect(branchTone("quality")).toContain("orange-700");
    expect(branchTone("dev")).toContain("blue-700");
    expect(branchTone("feature/x")).toBe("");
    expect(contextLevel(79.9)).toBe("warn");
    expect(contextLevel(80)).toBe("high");
    expect(contextLevel(59)).toBe("ok");
    expect(contextLevel(undefined)).toBe("ok");
    expect(contextPercent({ usablePercent: 40, percent: 30 })).toBe(40);
    expect(contextPercent({ percent: 30 })).toBe(30);
  });

  // The page's own colour names are colours, not sizes: a caller's colour must
  // not remove a component's text size, and the reverse.
  it.each([
    [["px-2", "", false, "px-4 text-sm"], "px-4 text-sm"],
    [["text-sm text-ink-3", "text-ink"], "text-sm text-ink"],
    [["bg-panel hover:bg-panel-2", "bg-canvas"], "hover:bg-panel-2 bg-canvas"],
    [["border-line text-xs", "border-line-strong text-[13px]"], "border-line-strong text-[13px]"],
    [["text-brand-600 text-xs", "text-series-3"], "text-xs text-series-3"],
  ])("merges %j, later utilities winning", (names, merged) => {
    expect(classNames(...names)).toBe(merged);
  });
});

describe("series colours", () => {
  it("gives the first seven groups the series and the rest a hue", () => {
    const labels = ["a", "b", "c", "d", "e", "f", "g", "h"];
    assignSeriesColors(labels);
    expect(seriesColor("a")).toBe("var(--color-series-1)");
    expect(seriesColor("g")).toBe("var(--color-series-7)");
    expect(seriesColor("h")).toBe(`hsl(${nameHue("h")} 80% 55%)`);
    assignSeriesColors(["h", ...labels.slice(0, 7)]);
    expect(seriesColor("h")).toBe("var(--color-series-1)");
    expect(seriesColor("g")).toMatch(/^hsl\(/);
  });

  it("strips a shared prefix only when every label is longer than it", () => {
    expect(sharedPrefix(["acme-api", "acme-web"])).toBe("acme-");
    expect(sharedPrefix(["api-web", "api-"])).toBe("");
    expect(sharedPrefix(["solo"])).toBe("");
    expect(sharedPrefix(["-x", "-y"])).toBe("");
    assignSeriesColors(["acme-api", "acme-web"]);
    expect(stripSharedPrefix("acme-api")).toBe("api");
    expect(stripSharedPrefix("other")).toBe("other");
  });

  it("maps chart series onto remembered and free numbers", () => {
    assignSeriesColors(["x", "y"]);
    const map = seriesColorMap(["y", "z", "Other"]);
    expect(map.get("y")).toBe("var(--color-series-2)");
    expect(map.get("z")).toBe("var(--color-series-3)");
    expect(map.get("Other")).toBe("var(--color-series-other)");
  });

  it("computes hues from character codes", () => {
    let h = 0;
    for (const c of "abc") h = (h * 31 + c.charCodeAt(0)) % 360;
    expect(nameHue("abc")).toBe((h + 210) % 360);
    expect(nameHue("")).toBe(210);
  });
});

describe("formatElapsed", () => {
  it.each([
    [9_999, "9s"],
    [75_000, "1m 15s"],
    [3_725_000, "1h 02m"],
    [-5, "0s"],
  ])("%s ms", (ms, text) => expect(formatElapsed(ms)).toBe(text));
});

describe("shellWord", () => {
  it.each([
    ["/Users/ann/dev/shop", "/Users/ann/dev/shop"],
    ["a_b@c%d+e=f:g,h.i-j", "a_b@c%d+e=f:g,h.i-j"],
    ["/home/me/my app", "'/home/me/my app'"],
    ["/tmp/it's", "'/tmp/it'\\''s'"],
    ["$HOME", "'$HOME'"],
    ["", "''"],
  ])("%s", (word, out) => expect(shellWord(word)).toBe(out));
});

describe("formatDollars", () => {
  it.each([
    [99.999, false, "$100.00"],
    [1234.4, false, "$1,234"],
    [1234.4, true, "$1234.40"],
    [5, false, "$5.00"],
    [3.456, false, "$3.46"],
  ])("%f (exact %s) is %s", (v, exact, text) => expect(formatDollars(v, exact)).toBe(text));
});
