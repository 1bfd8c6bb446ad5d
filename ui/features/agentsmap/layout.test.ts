import { describe, expect, it } from "vitest";
import {
  activityHistogram,
  bandSlots,
  EMPTY_TRAFFIC,
  layoutBand,
  layoutCost,
  linkCurve,
  mergeTraffic,
  nameAddresses,
  orderBands,
  polylinesCross,
  queuedWaits,
  workingAt,
  type Box,
} from ".";

const cell = (col: number, row: number) => ({ col, row });

describe("band slots", () => {
  it.each([
    [1, cell(0, 0), 1, 1],
    [2, cell(0, 0), 1, 1],
    [3, cell(1, 0), 2, 2],
    [5, cell(1, 1), 4, 2],
    [6, cell(1, 2), 8, 2],
    [9, cell(1, 2), 8, 2],
    [10, cell(2, 2), 14, 4],
    [15, cell(2, 2), 14, 4],
  ])("%i agents", (n, hub, others, maxCol) => {
    const s = bandSlots(n);
    expect(s.hub).toEqual(hub);
    expect(s.others).toHaveLength(others);
    expect(Math.max(...s.others.map((c) => c.col))).toBe(maxCol);
    expect(s.others).not.toContainEqual(hub);
  });

  it("orders a big band's cells nearest the hub first", () => {
    const { others } = bandSlots(7);
    expect(others.slice(0, 4)).toEqual([cell(1, 0), cell(0, 2), cell(2, 2), cell(1, 4)]);
    expect(others.slice(4)).toEqual([cell(0, 0), cell(2, 0), cell(0, 4), cell(2, 4)]);
  });
});

describe("curves and cost", () => {
  const box = (col: number, row: number, band = 0): Box => ({ x: col * 300, y: row * 78, w: 228, h: 92, band });

  it("runs side to side in a row, and around a card that stands between", () => {
    const a = box(0, 0);
    const b = box(1, 0);
    expect(linkCurve(a, b, 5, [a, b]).path).toBe("M 228 51 C 264 51, 264 51, 300 51");
    const far = box(2, 0);
    const around = linkCurve(a, far, 0, [a, b, far, box(1, 2)]);
    // leaves from the bottom: the band has a card below and none above
    expect(around.path.startsWith(`M ${114 + 0.3 * 228} 92`)).toBe(true);
    expect(around.at(0)).toEqual({ x: 114 + 0.3 * 228, y: 92 });
    expect(around.at(1)).toEqual({ x: 714 - 0.3 * 228, y: 92 });
  });

  it("links rows vertically, with the ends pulled sideways", () => {
    const a = box(0, 0);
    const b = box(0, 2, 1);
    const c = linkCurve(a, b, 0, [a, b]);
    expect(c.at(0)).toEqual({ x: 114, y: 92 });
    expect(c.at(1)).toEqual({ x: 114, y: 156 });
  });

  it("tells proper crossings from touching ends", () => {
    const p = [
      { x: 0, y: 0 },
      { x: 10, y: 10 },
    ];
    expect(
      polylinesCross(p, [
        { x: 0, y: 10 },
        { x: 10, y: 0 },
      ]),
    ).toBe(true);
    expect(
      polylinesCross(p, [
        { x: 10, y: 10 },
        { x: 20, y: 0 },
      ]),
    ).toBe(false);
    expect(
      polylinesCross(p, [
        { x: 20, y: 20 },
        { x: 30, y: 0 },
      ]),
    ).toBe(false);
  });

  it("charges a curve that runs through another card", () => {
    const edges = [{ a: "x", b: "y", weight: 1 }];
    const clear = layoutCost(
      new Map([
        ["x", cell(0, 0)],
        ["y", cell(1, 0)],
      ]),
      edges,
    );
    const blocked = layoutCost(
      new Map([
        ["x", cell(0, 2)],
        ["y", cell(0, 0)],
        ["z", cell(0, 1)],
      ]),
      edges,
    );
    expect(clear).toBeLessThan(10);
    expect(blocked).toBeGreaterThan(1000);
  });

  it("puts the busiest agent in the hub and keeps curves off other cards", () => {
    const edges = [
      { a: "hub", b: "p", weight: 4 },
      { a: "hub", b: "q", weight: 4 },
      { a: "p", b: "q", weight: 2 },
    ];
    const cells = layoutBand(["p", "q", "quiet", "hub", "r"], edges);
    expect(cells.get("hub")).toEqual(cell(1, 1));
    expect(new Set([...cells.values()].map((c) => `${c.col},${c.row}`)).size).toBe(5);
    expect(layoutCost(cells, edges)).toBeLessThan(1000);
    expect(layoutBand(["solo"], []).get("solo")).toEqual(cell(0, 0));
  });
});

describe("order, history and working", () => {
  it("keeps the remembered order and drops quiet agents and empty bands", () => {
    const score = new Map([
      ["a", 1],
      ["b", 9],
      ["c", 5],
      ["d", 0],
    ]);
    const bands = [
      { id: "x", agents: ["a", "b"] },
      { id: "y", agents: ["c", "d"] },
      { id: "z", agents: ["d"] },
    ];
    const fresh = orderBands(
      bands,
      (k) => k,
      (k) => score.get(k) ?? 0,
      null,
    );
    expect(fresh.order).toEqual({ bands: ["x", "y"], agents: ["b", "a", "c"] });
    const kept = orderBands(
      bands,
      (k) => k,
      (k) => score.get(k) ?? 0,
      { bands: ["y", "x"], agents: ["a"] },
    );
    expect(kept.order).toEqual({ bands: ["y", "x"], agents: ["c", "a", "b"] });
  });

  it("buckets activity and finds what each session was doing", () => {
    const h = activityHistogram([{ at: 0 }, { at: 99 }, { at: 100 }, { at: 101 }], [{ at: 50 }], 0, 100, 4);
    expect(h).toEqual({ messages: [1, 0, 0, 2], work: [0, 0, 1, 0] });
    const w = workingAt(
      [
        { session: "a", at: 0, label: "old" },
        { session: "a", at: 50_000, label: "new" },
        { session: "b", at: 1000, label: "gone" },
      ],
      91_500,
    );
    expect(w).toEqual(new Map([["a", "new"]]));
  });

  it("names socket addresses", () => {
    const agents = [{ id: "1", name: "alpha", status: "idle", cli: { pid: 42 } }];
    expect(nameAddresses("to uds:/t/42.sock and uds:/t/7.sock", agents)).toBe("to alpha and another session");
  });
});

describe("traffic", () => {
  it("merges answers without repeats, within the week and the 3000 newest", () => {
    const now = 700_000_000;
    const s1 = mergeTraffic(
      EMPTY_TRAFFIC,
      { seq: 2, messages: [{ id: "m1", from: "a", to: "b", at: now }], work: [{ session: "a", at: now }] },
      now,
    );
    const s2 = mergeTraffic(
      s1,
      {
        seq: 3,
        messages: [
          { id: "m1", from: "a", to: "b", at: now },
          { id: "old", from: "a", to: "b", at: now - 604_800_001 },
        ],
        work: [
          { session: "a", at: now },
          { session: "a", at: now - 43_200_001 },
        ],
      },
      now,
    );
    expect(s2.messages.map((m) => m.id)).toEqual(["m1"]);
    expect(s2.work).toHaveLength(1);
    expect(mergeTraffic(s2, { seq: 3 }, now)).toBe(s2);
    expect(mergeTraffic(s2, { seq: 4 }, now)).toEqual({ ...s2, seq: 4 });
    const many = Array.from({ length: 3005 }, (_, i) => ({ id: `n${i}`, from: "a", to: "b", at: now - i }));
    const capped = mergeTraffic(EMPTY_TRAFFIC, { seq: 1, messages: many }, now);
    expect(capped.messages).toHaveLength(3000);
    expect(capped.messages[0].at).toBe(now - 2999);
  });

  it("gives one queued edge per pair, counting the items", () => {
    const agents = [
      { id: "a", name: "a", status: "idle" },
      { id: "b", name: "b", status: "working" },
    ];
    const item = (id: string, to: string) => ({
      id,
      text: id,
      createdAt: 5,
      after: { kind: "session-idle", sessionId: to },
    });
    const queues = {
      a: {
        queue: { items: [item("1", "b"), item("2", "b"), item("3", "a"), item("4", "gone"), item("5", "b")] },
        // The parsed sent log, as the store holds it.
        sent: { v: 1, sent: [{ id: "5", at: 9 }] },
      },
    };
    expect(queuedWaits(queues, agents)).toEqual([{ id: "wait:a>b", from: "a", to: "b", text: "1", at: 5, count: 2 }]);
  });
});
