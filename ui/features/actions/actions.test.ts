// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { agentActionItems, closedByHand, markClosedByHand, removeNotice, trustFolder } from ".";

describe("agent actions", () => {
  const ids = (a: Parameters<typeof agentActionItems>[0]) =>
    agentActionItems(a).map((i) => (i.disabledReason ? `${i.id}(${i.disabledReason})` : i.id));
  it.each([
    [
      "live, renameable, with an update",
      { id: "a", live: true, ended: false, canRename: true, update: { to: "2.1" } },
      [
        "restart",
        "float",
        "close",
        "force",
        "rename",
        "resume(It is already running.)",
        "resume-elsewhere(Close it first.)",
        "close-remove",
      ],
    ],
    [
      "live without the rename command",
      { id: "a", live: true, ended: false, canRename: false },
      [
        "float",
        "close",
        "force",
        "rename(Run /reload-plugins in this session first.)",
        "resume(It is already running.)",
        "resume-elsewhere(Close it first.)",
        "close-remove",
      ],
    ],
    [
      "ended",
      { id: "a", live: false, ended: true, canRename: false },
      ["float", "close(Not running.)", "force(Not running.)", "resume", "resume-elsewhere", "remove"],
    ],
    [
      "a stopped Codex agent",
      { id: "a", live: false, ended: false, canRename: false, codex: { running: false } },
      ["float", "close(Not running.)", "remove"],
    ],
  ])("%s", (_, agent, out) => expect(ids(agent)).toEqual(out));

  it("counts removed files in the notice", () => {
    expect(removeNotice("api", "0123456789", ["f"])).toBe(
      "Removed api from Korvane (1 file). The conversation stays available with claude --resume 01234567.",
    );
    expect(removeNotice("api", "0123456789", [])).toContain("Korvane. The");
  });

  it("finds the folder of a trust error", () => {
    expect(trustFolder("Error: workspace not trusted: run `claude` in /w/x once to trust it", "/y")).toBe("/w/x");
    expect(trustFolder("workspace not trusted", "/y")).toBe("/y");
  });

  it("keeps the last 200 sessions closed by hand and survives a bad value", () => {
    localStorage.setItem("korvane.closedByHand", "{bad");
    expect(closedByHand()).toEqual([]);
    for (let i = 0; i < 205; i++) markClosedByHand(`s${i}`, true);
    markClosedByHand("s5", true);
    markClosedByHand("s204", false);
    const list = closedByHand();
    expect(list).toHaveLength(199);
    expect(list[0]).toBe("s6");
    expect(list.at(-1)).toBe("s5");
  });
});
