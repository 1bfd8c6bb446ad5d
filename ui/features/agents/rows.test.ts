import { describe, expect, it } from "vitest";
import type { CliAgent, SessionRecord } from "../../shell/types";
import {
  agentStatus,
  buildRows,
  codexRow,
  evaluateNotices,
  isOlderVersion,
  latestRateLimits,
  rememberNotified,
  successorMap,
  takeNotified,
  withUpdates,
  type AgentRow,
} from "./rows";
import { makeRow } from "./testing";

const NOW = 10_000_000;
const rec = (id: string, over: Partial<SessionRecord> = {}): SessionRecord => ({
  sessionId: id,
  cwd: `/w/${id}`,
  project: "p",
  name: id,
  status: "idle",
  updatedAt: NOW - 1000,
  ...over,
});
const cli = (sessionId: string, over: Partial<CliAgent> = {}): CliAgent => ({
  sessionId,
  startedAt: NOW - 1000,
  ...over,
});
const rows = (records: SessionRecord[], clis: CliAgent[] = [], missing = new Map<string, number>()) =>
  buildRows(records, clis, NOW, new Map(), missing, []);

describe("agent status", () => {
  it.each<[string, Partial<SessionRecord> | null, Partial<CliAgent> | null, string]>([
    ["updated 89 s ago keeps its status", { status: "working", updatedAt: NOW - 89_000 }, null, "working"],
    ["updated 90 s ago ends", { status: "working", updatedAt: NOW - 90_000 }, null, "ended"],
    ["no record and no agent", null, null, "ended"],
    ["busy but done", { status: "idle" }, { status: "busy", state: "done" }, "idle"],
    ["busy and running", { status: "idle" }, { status: "busy", state: "run" }, "working"],
    ["ended record, agent still runs", { status: "ended" }, {}, "idle"],
    ["stale waiting record with an agent", { status: "waiting", updatedAt: NOW - 600_000 }, {}, "waiting"],
    ["starting", { status: "starting" }, null, "starting"],
    ["unknown status text", { status: "thinking" }, null, "idle"],
  ])("%s", (_, r, c, want) => {
    expect(agentStatus(r ? rec("a", r) : undefined, c ? cli("a", c) : undefined, NOW)).toBe(want);
  });
});

describe("row building", () => {
  it("marks a plugin that stopped reporting and neutralises its record", () => {
    const r = rec("a", { status: "waiting", updatedAt: NOW - 200_000, turn: {}, context: {}, waiting: {} });
    const [row] = rows([r], [cli("a", { startedAt: NOW - 100_000, status: "busy" })]);
    expect(row.pluginDown).toBe(true);
    expect(row.status).toBe("working");
    expect(row.session).toMatchObject({ status: "idle" });
    expect(row.session).not.toHaveProperty("waiting");
    expect(row.session).not.toHaveProperty("turn");
    expect(row.session).not.toHaveProperty("context");
  });

  it.each<[string, Partial<SessionRecord>, number, boolean]>([
    ["transcript missing", { hasTranscript: false }, 0, false],
    ["transcript flag absent", {}, 0, true],
    ["fresh, missing from two reads", { status: "working" }, 2, false],
    ["fresh, missing from one read", { status: "working" }, 1, true],
    ["stale, missing from two reads, shows ended", { status: "working", updatedAt: NOW - 100_000 }, 2, true],
  ])("hidden records: %s", (_, over, missing, shown) => {
    expect(rows([rec("a", over)], [], new Map([["a", missing]])).length).toBe(shown ? 1 : 0);
  });

  it.each<[string, Partial<SessionRecord>, boolean]>([
    ["fresh", { status: "idle" }, true],
    ["fresh and ended by its plugin (a close)", { status: "ended" }, false],
    ["stale", { status: "idle", updatedAt: NOW - 100_000 }, false],
  ])("a record without a CLI agent is live while %s", (_, over, live) => {
    const [row] = rows([rec("a", over)]);
    expect(row.live).toBe(live);
  });

  it("follows successor chains, drops cycles and maps jobs under a new session", () => {
    const chain = Array.from({ length: 12 }, (_, i) =>
      rec(`c${i}`, { supersededBy: i < 11 ? `c${i + 1}` : undefined }),
    );
    const m = successorMap(chain, []);
    expect(m.get("c0")).toBe("c11");
    expect(m.get("c5")).toBe("c11");
    const abc = [rec("A", { supersededBy: "B" }), rec("B", { supersededBy: "C" }), rec("C")];
    expect(rows(abc).map((r) => r.id)).toEqual(["C"]);
    // A loop and a record naming itself: every member stays visible, nothing loops.
    const loop = [
      rec("x", { supersededBy: "y" }),
      rec("y", { supersededBy: "x" }),
      rec("s", { supersededBy: "s" }),
      rec("in", { supersededBy: "x" }),
    ];
    expect(Object.fromEntries(successorMap(loop, []))).toEqual({ in: "x" });
    expect(
      rows(loop)
        .map((r) => r.id)
        .sort(),
    ).toEqual(["s", "x", "y"]);
    const job = rows([rec("job1-old"), rec("Y")], [cli("Y", { id: "job1" })]);
    expect(job.map((r) => r.id)).toEqual(["Y"]);
  });

  it("adds agent-only and discovered rows, twins and the sort", () => {
    const list = buildRows(
      [rec("s1", { name: "api", project: "zeta", status: "waiting" }), rec("s2", { name: "api", project: "alpha" })],
      [cli("c1", { name: "", cwd: "/w/beta", kind: "interactive" })],
      NOW,
      new Map(),
      new Map(),
      [
        {
          sessionId: "d1",
          cwd: "/w/d",
          project: "d",
          branch: null,
          status: "working",
          lastPrompt: "go",
          lastReply: null,
          updatedAt: NOW + 5,
          via: "Cursor",
        },
      ],
    );
    expect(list.map((r) => [r.id, r.status, r.twin])).toEqual([
      ["s1", "waiting", "s1"],
      ["d1", "working", undefined],
      ["s2", "idle", "s2"],
      ["c1", "idle", undefined],
    ]);
    expect(list[1]).toMatchObject({
      unplugged: { via: "Cursor" },
      session: { turn: { startedAt: NOW, prompt: "go" } },
    });
    expect(list[3]).toMatchObject({ name: "beta", attachable: false, live: true });
    // The core sends null for what it does not know: no member, never a null text.
    expect(list[1].session).not.toHaveProperty("branch");
    expect(list[1].session).not.toHaveProperty("lastReply");
  });

  it("builds Codex rows: ended shows idle, waiting carries a permission", () => {
    const base = {
      id: "x1",
      name: "api",
      cwd: "/w/api",
      createdAt: 5,
      prompt: null,
      updatedAt: null,
      lastReply: null,
      waiting: null,
      argv: ["codex"],
      running: false,
    };
    const ended = codexRow({ ...base, status: "ended" }, NOW);
    expect(ended).toMatchObject({ status: "idle", session: { status: "ended" } });
    expect(ended.session).not.toHaveProperty("lastReply");
    expect(codexRow({ ...base, status: "waiting" }, NOW).session?.waiting).toEqual({ reason: "permission", since: 5 });
    expect(codexRow({ ...base, status: "waiting", waiting: "ok?" }, NOW).session?.waiting).toEqual({
      reason: "permission",
      detail: "ok?",
      since: 5,
    });
  });

  it.each<[string, string, boolean]>([
    ["2.0.9", "2.0.10", true],
    ["2.1", "2.1.0", false],
    ["2.0.10", "2.0.9", false],
    ["2.x.1", "2.y.2", true],
  ])("version %s older than %s: %s", (a, b, older) => expect(isOlderVersion(a, b)).toBe(older));

  it("offers updates to background jobs only", () => {
    const list = rows(
      [rec("a"), rec("b")],
      [cli("a", { version: "2.0.9" }), cli("b", { version: "2.0.9", kind: "interactive" })],
    );
    expect(withUpdates(list, "2.0.10").map((r) => r.update)).toEqual([{ from: "2.0.9", to: "2.0.10" }, undefined]);
  });

  it("keeps the newest rate limit per kind in its fixed order", () => {
    const got = latestRateLimits([
      rec("a", {
        updatedAt: 5,
        rateLimits: [
          { kind: "extra", percentUsed: 1 },
          { kind: "five_hour", percentUsed: 10 },
        ],
      }),
      rec("b", { updatedAt: 9, rateLimits: [{ kind: "five_hour", percentUsed: 20 }] }),
      rec("c", {
        updatedAt: 9,
        rateLimits: [
          { kind: "five_hour", percentUsed: 30 },
          { kind: "seven_day", percentUsed: 2 },
        ],
      }),
    ]);
    expect(got.map((l) => [l.kind, l.percentUsed])).toEqual([
      ["five_hour", 20],
      ["seven_day", 2],
      ["extra", 1],
    ]);
  });
});

describe("notices", () => {
  const row = (id: string, status: AgentRow["status"], lastTurn?: SessionRecord["lastTurn"]) =>
    makeRow(id, status, { session: rec(id, { lastTurn, waiting: { reason: "permission" } }) });

  it("only sets the memo on the first list, then notices waiting rows and long turns", () => {
    const first = evaluateNotices([row("a", "idle")], null, NOW);
    expect(first.notices).toEqual([]);
    const turn = (len: number, ago: number, extra = {}) => ({
      startedAt: NOW - ago - len,
      endedAt: NOW - ago,
      ...extra,
    });
    const next = evaluateNotices(
      [
        row("a", "waiting"),
        row("new", "waiting"),
        row("short", "idle", turn(119_000, 30_000)),
        row("long", "idle", turn(120_000, 30_000)),
        row("old", "idle", turn(200_000, 61_000)),
        row("cut", "idle", turn(125_000, 1000, { percent: 40, step: "tests" })),
      ],
      first.memo,
      NOW,
    );
    expect(next.notices.map((n) => [n.title, n.body])).toEqual([
      ["a needs you", "Waiting for a permission"],
      ["new needs you", "Waiting for a permission"],
      ["long is done", "Finished in 2m 00s"],
      ["cut stopped at 40%", "After 2m 05s · tests"],
    ]);
    expect(evaluateNotices([], next.memo, NOW).memo).toBe(next.memo);
  });

  it("returns to a notified agent within ten minutes, once", () => {
    rememberNotified("a", 0);
    expect(takeNotified(() => true, 660_000)).toBeUndefined();
    rememberNotified("a", 0);
    expect(takeNotified(() => true, 300_000)).toBe("a");
    expect(takeNotified(() => true, 300_001)).toBeUndefined();
  });
});
