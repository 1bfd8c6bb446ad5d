import { describe, expect, it } from "vitest";
import { isUnseen, latestVersion, seenFrom, unseenCounts } from "./model";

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
