import { describe, expect, it, vi } from "vitest";
import { buildRows, latestRateLimits } from "./rows";
import { intakeDelta, intakeSnapshot } from "./intake";

const good = (id: string, extra: Record<string, unknown> = {}) => ({
  sessionId: id,
  cwd: "/w",
  name: id,
  status: "idle",
  updatedAt: 1,
  rateLimits: [{ kind: "five_hour", percentUsed: 10, resetsAt: 5 }],
  ...extra,
});

describe("records entering the store", () => {
  // Each bad member goes; the record stays with the rest of its members.
  it.each([
    ["rateLimits", 7],
    ["subagents", 5],
    ["lastReply", { text: "hi" }],
    ["commands", {}],
    ["waiting", "yes"],
    ["turn", [1]],
    ["activity", "x"],
    ["name", 3],
  ])("a %s of %j is left out, the record kept", (member, value) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = intakeSnapshot({ sessions: [good("a"), good("b", { [member]: value })] });
    expect(s.sessions.map((r) => r.sessionId)).toEqual(["a", "b"]);
    expect(s.sessions[1]).not.toHaveProperty(member);
    expect(s.sessions[1].cwd).toBe("/w");
    // The whole list still builds: rows and the rate-limit strip.
    expect(buildRows(s.sessions, [], 2, new Map(), new Map(), [], new Map())).toHaveLength(2);
    expect(latestRateLimits(s.sessions).length).toBeGreaterThan(0);
    expect(warn.mock.calls.some(([line]) => String(line).includes(`session b.${member}`))).toBe(true);
    warn.mockRestore();
  });

  it("keeps good elements of a list and leaves out records without an id", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const s = intakeSnapshot({
      sessions: [
        good("a", {
          commands: ["rename", 4],
          subagents: [5, { id: "x", status: "running" }],
          waiting: { reason: 5, detail: "Allow?" },
        }),
        { cwd: "/w" },
        9,
      ],
      queues: {
        a: { queue: { items: 5 } },
        b: { queue: { items: [{ id: "q", text: "t" }, { id: 1 }] }, sent: { sent: {} } },
      },
      artifacts: [{ sessionId: "a", id: "x" }, { id: 2 }],
      requests: { a: { action: 1 }, b: "no" },
    });
    expect(s.sessions).toHaveLength(1);
    expect(s.sessions[0].commands).toEqual(["rename"]);
    expect(s.sessions[0].subagents).toEqual([{ id: "x", status: "running" }]);
    expect(s.queues).toEqual({ a: { queue: {} }, b: { queue: { items: [{ id: "q", text: "t" }] }, sent: {} } });
    expect(s.artifacts).toEqual([{ sessionId: "a", id: "x" }]);
    expect(s.requests).toEqual({ a: {} });
    expect(s.sessions[0].waiting).toEqual({ detail: "Allow?" });
    // The log names where each bad member sat, nested ones included.
    const lines = warn.mock.calls.map(([line]) => String(line));
    for (const at of [
      "session a.commands[1]",
      "session a.subagents[0]",
      "session a.waiting.reason",
      "artifacts[1]: sessionId",
    ])
      expect(lines.some((line) => line.includes(at))).toBe(true);
    warn.mockRestore();
  });

  it("logs each bad member once however often it comes", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    for (let i = 0; i < 3; i++) intakeDelta({ sessions: { upsert: [good("once", { dirty: "many" })], remove: [] } });
    expect(warn.mock.calls.filter(([line]) => String(line).includes("session once.dirty"))).toHaveLength(1);
    warn.mockRestore();
  });
});
