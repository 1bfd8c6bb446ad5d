import { describe, expect, it } from "vitest";
import { isUnseen, latestVersion, seenFrom, unseenCounts, versionLine } from "./model";

describe("seen record", () => {
  const a = (id: string, ...ns: number[]) => ({ sessionId: "s", id, versions: ns.map((n) => ({ n, file: `f${n}` })) });
  it("counts what existed at first as seen and a new version as unseen", () => {
    const seen = seenFrom([a("x", 1, 3, 2)]);
    expect(seen).toEqual({ "s/x": 3 });
    expect(isUnseen(seen, a("x", 1, 3))).toBe(false);
    expect(isUnseen(seen, a("x", 4))).toBe(true);
    expect(isUnseen(seen, a("y", 1))).toBe(true);
    expect(isUnseen(null, a("y", 1))).toBe(false);
    expect(unseenCounts(seen, [a("x", 4), a("y", 1), a("x", 3)])).toEqual(new Map([["s", 2]]));
  });

  it("takes the first of equal latest numbers", () => {
    expect(
      latestVersion({
        sessionId: "s",
        id: "x",
        versions: [
          { n: 2, file: "a" },
          { n: 2, file: "b" },
        ],
      })?.file,
    ).toBe("a");
  });
});

describe("version line", () => {
  it.each<[string, { n?: number; createdAt?: number } | undefined, string]>([
    ["both known", { n: 3, createdAt: 1_000_000 - 300_000 }, "v3 · 5m ago"],
    ["no creation time", { n: 2 }, "v2"],
    ["no version", { createdAt: 1_000_000 - 7_200_000 }, "2h ago"],
    ["nothing", undefined, ""],
  ])("%s", (_, v, text) => expect(versionLine(v, 1_000_000)).toBe(text));
});
