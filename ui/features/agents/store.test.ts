// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionRecord } from "../../shell/types";
import { applyDelta, createAgentStore, nextMissingCounts, RETRY_MS } from "./store";

const invoke = vi.fn();
const handlers = new Map<string, (p: unknown) => void>();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../../shell/events", () => ({
  listen: (name: string, h: (p: unknown) => void) => {
    handlers.set(name, h);
    return () => handlers.delete(name);
  },
}));

const rec = (id: string, extra: Partial<SessionRecord> = {}): SessionRecord => ({ sessionId: id, cwd: "/w", ...extra });

describe("applyDelta", () => {
  const base = { sessions: [rec("a"), rec("b")], queues: { a: {} }, artifacts: [{ sessionId: "a", id: "1" }] };
  it.each<[string, Parameters<typeof applyDelta>[1], (string | undefined)[], object]>([
    [
      "removal before upsert keeps the upserted record",
      { sessions: { upsert: [rec("a", { name: "new" })], remove: ["a"] } },
      ["b", "a"],
      {},
    ],
    ["a known id keeps its place", { sessions: { upsert: [rec("a", { name: "new" })], remove: [] } }, ["a", "b"], {}],
    ["a new id goes to the end", { sessions: { upsert: [rec("c")], remove: ["b"] } }, ["a", "c"], {}],
    [
      "empty queues replace, absent artifacts stay",
      { queues: {} },
      ["a", "b"],
      { queues: {}, artifacts: base.artifacts },
    ],
  ])("%s", (_, delta, order, parts) => {
    const next = applyDelta(base, delta);
    expect(next.sessions.map((s) => s.sessionId)).toEqual(order);
    expect(next).toMatchObject(parts);
    if (delta.sessions?.upsert.length && delta.sessions.upsert[0].sessionId === "a")
      expect(next.sessions.find((s) => s.sessionId === "a")?.name).toBe("new");
  });
});

describe("missing counts", () => {
  it("counts consecutive reads without an agent and resets when it returns", () => {
    const sessions = [rec("a"), rec("b")];
    let m = nextMissingCounts(sessions, [{ sessionId: "b" }], new Map());
    m = nextMissingCounts(sessions, [{ sessionId: "b" }], m);
    expect(Object.fromEntries(m)).toEqual({ a: 2 });
    m = nextMissingCounts(sessions, [{ sessionId: "a" }], m);
    expect(Object.fromEntries(m)).toEqual({ b: 1 });
  });
});

describe("agent store", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    invoke.mockReset();
    handlers.clear();
  });
  afterEach(() => vi.useRealTimers());

  const answers = (map: Record<string, () => Promise<unknown>>) =>
    invoke.mockImplementation((cmd: string) => (map[cmd] ?? (() => Promise.resolve(null)))());

  it("retries failed first loads with a back-off until they answer", async () => {
    let snapshotFails = 2;
    let listFails = 1;
    answers({
      load_snapshot: () => (snapshotFails-- > 0 ? Promise.reject("busy") : Promise.resolve({ sessions: [rec("a")] })),
      list_agents: () => (listFails-- > 0 ? Promise.reject("busy") : Promise.resolve([])),
    });
    const store = createAgentStore({ quiet: true, clock: () => 0 });
    const stop = store.start();
    await vi.advanceTimersByTimeAsync(RETRY_MS[0] + RETRY_MS[1] + 10);
    expect(store.get()).toMatchObject({ loaded: true, cliReady: true });
    expect(invoke.mock.calls.filter((c) => c[0] === "load_snapshot")).toHaveLength(3);
    stop();
    expect(handlers.size).toBe(0);
  });

  it("sends the attention count in the main window only, and keeps polls quiet while hidden", async () => {
    answers({ load_snapshot: () => Promise.resolve({ sessions: [rec("a", { status: "waiting", updatedAt: 1 })] }) });
    const main = createAgentStore({ clock: () => 1000 });
    main.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(invoke.mock.calls.filter((c) => c[0] === "set_attention").map((c) => c[1])).toEqual([
      { count: 0 },
      { count: 1 },
    ]);

    invoke.mockClear();
    const quiet = createAgentStore({ quiet: true, clock: () => 1000 });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    quiet.start();
    await vi.advanceTimersByTimeAsync(20_000);
    const called = new Set(invoke.mock.calls.map((c) => c[0]));
    expect(called).toEqual(new Set(["load_snapshot", "list_agents"]));
    handlers.get("korvane://delta")!({ sessions: { upsert: [rec("z", { updatedAt: 1000 })], remove: [] } });
    expect(quiet.get().agents.map((r) => r.id)).toContain("z");
    Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
  });

  it("raises the attention count and notices a record that turns waiting", async () => {
    answers({
      load_snapshot: () =>
        Promise.resolve({ sessions: [rec("a", { name: "api", status: "working", updatedAt: 1000 })] }),
    });
    const notice = vi.fn();
    const store = createAgentStore({ clock: () => 1000, notice });
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    const waiting = rec("a", { name: "api", status: "waiting", updatedAt: 1000, waiting: { detail: "Allow Bash?" } });
    handlers.get("korvane://delta")!({ sessions: { upsert: [waiting], remove: [] } });
    expect(invoke).toHaveBeenLastCalledWith("set_attention", { count: 1 });
    expect(notice).toHaveBeenCalledWith({ id: "a", title: "api needs you", body: "Allow Bash?", needsYou: true });
  });

  it("takes a non-list agents payload as empty and becomes ready", () => {
    answers({ list_agents: () => new Promise(() => {}) });
    const store = createAgentStore({ quiet: true });
    store.start();
    handlers.get("korvane://agents")!({ not: "a list" });
    expect(store.get().cliReady).toBe(true);
  });
});
