import { describe, expect, it } from "vitest";
import { bandGeometry, relationsAt, resolveAgent, trafficMessages, type MapAgent } from ".";

const agents: MapAgent[] = [
  { id: "aaaaaaaa-1111", name: "reviewer", status: "ended", project: "shop" },
  { id: "bbbbbbbb-2222", name: "reviewer", status: "idle", cli: { pid: 4711 } },
  { id: "cccccccc-3333", name: "Builder", status: "working", cli: { name: "builder-cli" } },
  { id: "4711", name: "numbers", status: "idle" },
];

describe("resolving addresses", () => {
  it.each([
    ["@Reviewer", "bbbbbbbb-2222"],
    ["uds:/tmp/x/4711.sock", "bbbbbbbb-2222"],
    ["uds:/tmp/x/9999.sock", null],
    ["uds:/tmp/x/peer.sock", null],
    ["bbbbbbb", null],
    ["bbbbbbbb", "bbbbbbbb-2222"],
    ["builder-cli", "cccccccc-3333"],
    ["shop", "aaaaaaaa-1111"],
    ["  ", null],
  ])("%s", (address, id) => expect(resolveAgent(address, agents)?.id ?? null).toBe(id));

  it("drops messages to oneself, to nobody, and from unlisted senders", () => {
    const out = trafficMessages(
      [
        { from: "cccccccc-3333", to: "builder", at: 1 },
        { from: "cccccccc-3333", to: "nobody", at: 2 },
        { from: "zzz", to: "reviewer", at: 3 },
        { from: "cccccccc-3333", to: "@reviewer", at: 4 },
      ],
      agents,
    );
    expect(out).toEqual([{ from: "cccccccc-3333", to: "bbbbbbbb-2222", at: 4 }]);
  });
});

describe("relations", () => {
  const MIN = 60_000;
  const T = 100 * MIN;
  const crew: MapAgent[] = [
    { id: "asker", name: "asker", status: "idle" },
    { id: "doer", name: "doer", status: "working" },
  ];
  const ask = { from: "asker", to: "doer", at: T - 5 * MIN, summary: "review it" };
  const work = (...mins: number[]) => mins.map((m) => ({ session: "doer", at: T - 5 * MIN + m * MIN }));

  it.each([
    [
      "steady work after the request",
      work(1, 2.5, 4),
      [{ kind: "works-for", from: "asker", to: "doer", summary: "review it" }],
    ],
    [
      "a pause of more than two minutes",
      work(1, 3.5, 4),
      [{ kind: "awaits", from: "asker", to: "doer", summary: "review it" }],
    ],
  ])("%s", (_, entries, rel) => expect(relationsAt([ask], entries, crew, T).relations).toEqual(rel));

  it("ends awaiting on an answer, or after ten minutes", () => {
    const answered = [ask, { from: "doer", to: "asker", at: T - MIN }];
    expect(relationsAt(answered, work(1, 3.5), crew, T).relations).toEqual([]);
    const old = { ...ask, at: T - 11 * MIN };
    const late = [{ session: "doer", at: old.at + 3 * MIN }];
    expect(relationsAt([old], late, crew, T).relations).toEqual([]);
  });

  it("counts recent messages per unordered pair", () => {
    const msgs = [
      ask,
      { ...ask, at: T - 2 * MIN },
      { from: "doer", to: "asker", at: T - MIN },
      { ...ask, at: T - 20 * MIN },
    ];
    expect(relationsAt(msgs, [], crew, T).pairs).toEqual([{ a: "asker", b: "doer", count: 3, last: T - MIN }]);
  });
});

describe("band geometry", () => {
  it("gives one column no spacing, centres three in a wide map, and stacks bands", () => {
    const g = bandGeometry(
      [
        [{ col: 0, row: 0 }],
        [
          { col: 0, row: 0 },
          { col: 1, row: 2 },
          { col: 2, row: 4 },
        ],
      ],
      2000,
    );
    expect(g.bands[0]).toEqual({ top: 0, height: 144, cards: [{ left: 148, top: 26 }] });
    const free = 2000 - 136 - 228 - 32;
    const inset = (free - 800) / 2;
    expect(g.bands[1].top).toBe(156);
    expect(g.bands[1].cards).toEqual([
      { left: 148 + inset, top: 26 },
      { left: 148 + inset + 400, top: 26 + 156 },
      { left: 148 + inset + 800, top: 26 + 312 },
    ]);
    expect(g.height).toBe(156 + 144 + 312);
    expect(bandGeometry([], 800).height).toBe(0);
  });
});
