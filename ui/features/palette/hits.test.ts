import { describe, expect, it } from "vitest";
import type { AgentRow } from "../agents";
import type { AgentGroup } from "../order";
import { buildHits, foldText, rankHits, windowHits } from "./hits";

const row = (
  id: string,
  name: string,
  at: number | undefined,
  extra: Partial<NonNullable<AgentRow["session"]>> = {},
): AgentRow => ({
  id,
  name,
  project: "proj",
  cwd: "/w/proj",
  attachable: false,
  live: true,
  status: "idle",
  session: at === undefined ? undefined : { sessionId: id, cwd: "/w/proj", updatedAt: at, ...extra },
});
const group = (key: string): AgentGroup => ({ key, label: key.slice(3), agents: [], slot: key });

const ROWS = [
  row("c0ffee11-aaaa", "Café refactor", 5, { turn: { prompt: "migrate the billing tables" } }),
  row("d2", "docs refresh", 9, {
    lastReply: "All links fixed",
    activity: [
      { kind: "prompt", at: 8, text: "fix the links" },
      { kind: "prompt", at: 9, text: "  " },
    ],
  }),
  // Idle: its turn is over, the prompt it ran stays findable.
  row("e3", "idle one", 4, { lastTurn: { prompt: "rename the invoices module" } }),
  ...Array.from({ length: 10 }, (_, i) => row(`r${i}`, `agent ${i}`, i < 9 ? 100 + i : undefined)),
];
const HITS = buildHits(
  ROWS,
  [{ sessionId: "d2", id: "a1", title: "Plan", kind: "markdown", updatedAt: 3 }],
  { d2: { queue: { items: [{ id: "q", text: "then deploy" }] } } },
  [group("/w/alpha"), group("/w/beta")],
);
const titles = (q: string) => rankHits(HITS, q).map((h) => `${h.section}:${h.title}`);

describe("palette ranking", () => {
  it("folds accents and case", () => expect(foldText("Café ÉTÉ")).toBe("cafe ete"));

  it("lists the 9 newest agents and the first 3 actions for an empty query", () => {
    const got = titles("  ");
    expect(got.filter((t) => t.startsWith("Agents:"))).toEqual([
      ...[8, 7, 6, 5, 4, 3, 2, 1, 0].map((i) => `Agents:agent ${i}`),
    ]);
    expect(got.filter((t) => t.startsWith("Actions:"))).toEqual([
      "Actions:New agent",
      "Actions:New agent in alpha",
      "Actions:New agent in beta",
    ]);
    expect(got.some((t) => t.startsWith("Prompts:"))).toBe(false);
  });

  it.each<[string, string[]]>([
    ["cafe", ["Agents:Café refactor"]],
    ["c0ffee11", ["Agents:Café refactor"]],
    ["billing", ["Agents:Café refactor"]],
    ["invoices module", ["Agents:idle one"]],
    ["links", ["Agents:docs refresh", "Prompts:fix the links"]],
    ["deploy", ["Up next:then deploy"]],
    ["plan", ["Artifacts:Plan"]],
    ["refresh docs", ["Agents:docs refresh", "Prompts:fix the links", "Artifacts:Plan", "Up next:then deploy"]],
    ["beta new", ["Actions:New agent in beta"]],
  ])("query %j", (q, want) => expect(titles(q)).toEqual(want));

  it("scores prefixes above word starts above inner matches, then newest first", () => {
    const hits = buildHits(
      [row("1", "the agent", 1), row("2", "agent smith", 1), row("3", "reagent", 5), row("4", "agent two", 9)],
      [],
      {},
      [],
    );
    expect(
      rankHits(hits, "agent")
        .filter((h) => h.section === "Agents")
        .map((h) => h.title),
    ).toEqual(["agent two", "agent smith", "the agent", "reagent"]);
  });

  it("adds windows only when there are two or more, first and uncapped", () => {
    const rows = [row("s1", "api", 1), row("s2", "web", 1)];
    expect(windowHits([{ label: "main", id: null, title: null, focused: true, sessions: [] }], rows, "main")).toEqual(
      [],
    );
    const wins = windowHits(
      [
        { label: "main", id: null, title: null, focused: true, sessions: [] },
        { id: "grid-1", label: "float-grid-1", title: "", focused: false, sessions: ["s1", "s2"] },
        { id: "view-costs", label: "float-view-costs", title: "", focused: false, sessions: [] },
        // An agent this window does not list, in a float without a title yet.
        { id: "s9", label: "float-s9", title: null, focused: false, sessions: [] },
      ],
      rows,
      "main",
    );
    expect(wins.map((w) => [w.title, w.detail, w.win?.here])).toEqual([
      ["Main window", "Korvane", true],
      ["proj", "api · web", false],
      ["Costs", "View", false],
      ["Window", "", false],
    ]);
    expect(rankHits([...wins, ...HITS], "")[0].section).toBe("Windows");
  });
});
