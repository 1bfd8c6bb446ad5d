import { describe, expect, it } from "vitest";
import { classifyPrompt, itemStates, suggestCommands, toggleDay, upkeepSteps, type QueueItem } from ".";

const commands = [
  { name: "deploy-check", kind: "command" },
  { name: "review", kind: "skill" },
  { name: "compact", kind: "command" },
  // The session lists the commands that open a screen as well.
  { name: "model", kind: "command" },
  { name: "config", kind: "command" },
];

describe("what Up next can send", () => {
  it.each([
    ["fix the tests", commands, "prompt"],
    ["/review the diff", commands, "command"],
    ["/model", commands, "/model opens a screen that needs you there, so it cannot run from Up next."],
    ["/config", commands, "/config opens a screen that needs you there, so it cannot run from Up next."],
    ["/deploy", commands, "/deploy is not a command Up next can run in this session."],
    ["/ notes", commands, "A prompt cannot start with “/” unless it is a slash command."],
    [
      "/review",
      undefined,
      "This session’s Korvane mod is too old for slash commands: run /reload-plugins in it first.",
    ],
  ])("%s", (text, cmds, out) => {
    const c = classifyPrompt(text, cmds);
    expect(c.kind === "rejected" ? c.reason : c.kind).toBe(out);
  });

  it.each([
    ["/c", ["compact", "deploy-check"]],
    ["/mo", []],
    ["/rev", ["review"]],
    ["/review now", []],
    ["review", []],
  ])("suggestions for %s", (text, names) => expect(suggestCommands(commands, text).map((c) => c.name)).toEqual(names));
});

describe("the state of each pending item", () => {
  const item = (id: string, extra: Partial<QueueItem> = {}): QueueItem => ({ id, text: id, ...extra });
  const run = (
    items: QueueItem[],
    status: string,
    paused = false,
    agents = [{ id: "o", name: "api", status: "working" }],
  ) =>
    [...itemStates(items, paused, { id: "me", name: "me", status }, agents, [], 1_000).entries()].map(
      ([id, s]) => `${id}:${s.kind}:${s.label}`,
    );
  it.each([
    ["two in a working agent", [item("a"), item("b")], "working", ["a:next:waiting for turn to finish", "b:queued:"]],
    [
      "a timed first item of an ended agent",
      [item("a", { after: { kind: "time", at: 500 } })],
      "ended",
      ["a:queued:Korvane resumes the session to run it"],
    ],
    ["a plain first item of an ended agent", [item("a")], "ended", ["a:queued:session not running"]],
    [
      "a time still ahead",
      [item("a", { after: { kind: "time", at: 5_000 } }), item("b")],
      "idle",
      ["a:waiting:", "b:next:next"],
    ],
    [
      "waiting on a working agent",
      [item("a", { after: { kind: "session-idle", sessionId: "o" } })],
      "idle",
      ["a:waiting:waiting for api to finish"],
    ],
    [
      "run now on a paused item goes first",
      [item("a"), item("b", { runNowAt: 900 })],
      "idle",
      ["b:next:running now", "a:queued:"],
    ],
    ["a paused item", [item("a", { paused: true }), item("b")], "idle", ["a:queued:paused", "b:next:next"]],
  ])("%s", (_, items, status, out) => expect(run(items, status)).toEqual(out));

  it("a paused queue pauses its head", () => expect(run([item("a")], "idle", true)).toEqual(["a:queued:paused"]));
});

describe("the queue upkeep", () => {
  it("moves a superseded session's queue and drops sent items elsewhere, keeping schedules", () => {
    const queues = {
      old: { queue: { items: [{ id: "x" }] } },
      s: {
        queue: {
          v: 1,
          updatedAt: 5,
          items: [{ id: "sent" }, { id: "left" }, { id: "weekly", after: { kind: "schedule", time: "09:00" } }],
        },
        sent: {
          sent: [
            { id: "sent", at: 10 },
            { id: "weekly", at: 10 },
          ],
        },
      },
      quiet: { queue: { items: [{ id: "a" }] } },
    };
    expect(upkeepSteps(queues, new Map([["old", "new"]]))).toEqual([
      { cmd: "queue_move", from: "old", to: "new" },
      {
        cmd: "queue_save",
        sessionId: "s",
        queue: {
          v: 1,
          updatedAt: 5,
          items: [{ id: "left" }, { id: "weekly", after: { kind: "schedule", time: "09:00" } }],
        },
      },
    ]);
  });
});

describe("the schedule's day buttons", () => {
  it.each([
    [[1, 2, 3], 2, [1, 3]],
    [[1, 3], 0, [0, 1, 3]],
    [[4], 4, [4]],
  ])("%j toggling %i gives %j", (days, day, out) => expect(toggleDay(days, day)).toEqual(out));
});
