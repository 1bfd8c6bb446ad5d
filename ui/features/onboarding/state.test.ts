import { describe, expect, it } from "vitest";
import type { AgentRow } from "../agents";
import { makeRow } from "../agents/testing";
import { followedAgent, onboardingState, replyLanded } from "./state";

const row = (id: string, status: AgentRow["status"], extra: Partial<AgentRow> = {}, at = 0) =>
  makeRow(id, status, { session: { sessionId: id, cwd: "/", startedAt: at }, ...extra });

describe("onboarding", () => {
  it.each<[boolean, boolean, boolean | undefined, AgentRow[], string]>([
    [false, true, false, [], "wait"],
    [true, false, false, [], "wait"],
    [true, true, true, [], "none"],
    [true, true, false, [row("a", "idle")], "done"],
    [true, true, false, [row("a", "idle", { unplugged: { via: "Terminal" } })], "show"],
    [true, true, false, [row("a", "idle", { pluginDown: true })], "show"],
    [true, true, undefined, [], "show"],
  ])("ui %s agents %s onboarded %s → %s", (ui, agents, onboarded, rows, want) =>
    expect(onboardingState(ui, agents, onboarded, rows)).toBe(want),
  );

  it("follows the newest busy agent and lands when a working one goes idle, not on working ↔ waiting", () => {
    expect(
      followedAgent([row("old", "working", {}, 1), row("new", "working", {}, 5), row("idle", "idle", {}, 9)])?.id,
    ).toBe("new");
    expect(followedAgent([row("a", "idle", {}, 1), row("b", "ended", {}, 3)])?.id).toBe("b");
    expect(replyLanded([row("a", "working")], [row("a", "waiting")])).toBe(false);
    expect(replyLanded([row("a", "waiting")], [row("a", "idle")])).toBe(true);
    expect(replyLanded([row("a", "starting")], [row("a", "idle")])).toBe(false);
  });

  // A first reply fast enough to start and end between two looks: the page never saw it working.
  const ended = (status: AgentRow["status"], endedAt?: number) =>
    row("a", status, { session: { sessionId: "a", cwd: "/", lastTurn: endedAt ? { endedAt } : undefined } });
  it.each<[string, AgentRow[], AgentRow, boolean]>([
    ["a turn ended since the last look", [ended("starting")], ended("idle", 5), true],
    ["a new agent whose turn already ended", [], ended("idle", 5), true],
    ["the same ended turn as before", [ended("idle", 5)], ended("idle", 5), false],
    ["no turn yet", [ended("starting")], ended("idle"), false],
    ["a turn ended but the agent is busy again", [ended("idle", 5)], ended("working", 9), false],
  ])("lands on %s", (_, before, after, want) => {
    expect(replyLanded(before, [after])).toBe(want);
  });
});
