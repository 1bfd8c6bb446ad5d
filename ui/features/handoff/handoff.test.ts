import { describe, expect, it } from "vitest";
import { dialogFacts, isNotTrustedError, type Handoff, type HandoffAgent } from "./model";

const agent = (interactive: boolean, status = "idle"): HandoffAgent => ({
  id: "s1",
  name: "row",
  cwd: "/w",
  status,
  cli: interactive ? { kind: "interactive", name: "cli name" } : null,
});
const handoff = (state: string, extra: Partial<Handoff> = {}): Handoff => ({
  sessionId: "s1",
  name: "api",
  cwd: "/w",
  requestedAt: 1_000,
  state,
  from: "terminal",
  ...extra,
});
const local = { error: null, retried: false };
const steps = (f: ReturnType<typeof dialogFacts>) =>
  f.steps.map((s) => `${s.key}:${s.done ? "done" : s.active ? "active" : "-"}`).join(" ");

describe("the hand-off dialog's steps", () => {
  it.each([
    ["requested, in its terminal", agent(true), handoff("requested"), "ask:active close:- resume:-"],
    ["served, in its terminal", agent(true), handoff("served"), "ask:done close:active resume:-"],
    ["resuming, no longer interactive", agent(false), handoff("resuming"), "ask:done close:done resume:active"],
    ["an ended session", agent(false), handoff("resuming", { from: "ended" }), "resume:active"],
    ["no record and no interactive cli", agent(false), null, "resume:-"],
  ])("%s", (_, a, h, out) => expect(steps(dialogFacts(a, h, null, null, local, 2_000))).toBe(out));

  it("resuming mode decides the title's words and the left button", () => {
    expect(dialogFacts(agent(false), null, null, null, local, 0).resuming).toBe(true);
    expect(dialogFacts(agent(true), null, null, null, local, 0).resuming).toBe(false);
  });

  it.each([
    ["30 s is not yet slow", 31_000, null, false],
    ["31 s without an answer is slow", 32_001, null, true],
    ["a waiting text never shows the note", 90_000, "a permission", false],
  ])("%s", (_, now, waiting, slow) =>
    expect(dialogFacts(agent(true, "working"), handoff("requested"), waiting, null, local, now).slow).toBe(slow),
  );
});

describe("the shown error and the right button", () => {
  it.each([
    ["expired asks again", handoff("expired"), null, local, null, "again"],
    ["an error state without a sentence", handoff("error"), null, local, "Could not resume it.", "retry"],
    ["an error state's own sentence", handoff("error", { error: "boom" }), null, local, "boom", "retry"],
    ["the start error", null, "no claude", local, "no claude", "retry"],
    ["the start error is gone after a retry", null, "no claude", { error: null, retried: true }, null, "hide"],
    [
      "a local error wins",
      handoff("error"),
      "x",
      { error: "Workspace NOT trusted here", retried: true },
      "Workspace NOT trusted here",
      "trust",
    ],
  ])("%s", (_, h, start, loc, shown, right) => {
    const f = dialogFacts(agent(false), h, null, start, loc, 0);
    expect([f.shownError, f.right]).toEqual([shown, right]);
  });

  it("names the agent by its record, its cli, its session, its row", () => {
    expect(dialogFacts(agent(true), handoff("served"), null, null, local, 0).name).toBe("api");
    expect(dialogFacts(agent(true), null, null, null, local, 0).name).toBe("cli name");
    expect(dialogFacts({ ...agent(false), session: { name: "sess" } }, null, null, null, local, 0).name).toBe("sess");
  });

  it.each([
    ["Error: workspace not trusted", true],
    ["WORKSPACE NOT TRUSTED", true],
    ["", false],
    ["trusted workspace", false],
  ])("%s is a trust error: %s", (t, v) => expect(isNotTrustedError(t)).toBe(v));
});
