// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeRow } from "../agents/testing";
import type { AgentRow } from "../agents";
import { fillPrompt, writesDirectly } from "./fill";
import { focusFromSwitches, takeFocus } from "./turnFocus";
import { closingText, ContextChipFace, contextReading, hostChipTip, HostChip } from "./HeaderChips";

const invoke = vi.fn();
const written: string[] = [];
let terminalOpen = true;
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../terminal", () => ({
  writeToTerminal: (_key: string, text: string) => terminalOpen && written.push(text) > 0,
  focusTerminal: () => {},
}));

beforeEach(() => {
  invoke.mockReset();
  written.length = 0;
  terminalOpen = true;
});
afterEach(cleanup);

const NOW = 1_000_000;
const cli = { id: "abc", startedAt: 1 };
const row = (extra: Partial<AgentRow> = {}, updatedAt = NOW, status = "idle") =>
  makeRow("a", "idle", {
    attachable: true,
    cli: cli as AgentRow["cli"],
    session: { sessionId: "a", cwd: "/", updatedAt, status: status as never },
    ...extra,
  });

describe("typing a slash command", () => {
  it.each<[string, AgentRow, boolean, boolean]>([
    ["a fresh record goes through the plugin", row(), true, false],
    ["a record older than 3 minutes is typed directly", row({}, NOW - 240_000), true, true],
    ["an ended record is typed directly", row({}, NOW, "ended"), true, true],
    ["a missing record is typed directly", row({ session: undefined }), true, true],
    ["without a terminal here, the plugin", row({}, NOW - 240_000), false, false],
    ["without a running process, the plugin", row({ cli: undefined }, NOW - 240_000), true, false],
  ])("%s", (_, r, here, direct) => expect(writesDirectly(r, here, NOW)).toBe(direct));

  const run = async (r: AgentRow, here: boolean) => {
    const ctx = { agent: r, here, now: NOW, showTerminal: vi.fn(), onNotice: vi.fn(), onError: vi.fn() };
    await fillPrompt(ctx, "/compact ");
    return ctx;
  };

  it("a direct write switches to the terminal and asks the plugin nothing", async () => {
    const ctx = await run(row({}, NOW - 240_000), true);
    expect(written).toEqual(["/compact "]);
    expect(ctx.showTerminal).toHaveBeenCalled();
    expect(invoke).not.toHaveBeenCalled();
  });

  it("a direct write that finds no terminal falls back to the plugin", async () => {
    terminalOpen = false;
    invoke.mockResolvedValue(null);
    const ctx = await run(row({}, NOW - 240_000), true);
    expect(invoke).toHaveBeenCalledWith("fill_session", { sessionId: "a", text: "/compact " });
    expect(ctx.showTerminal).toHaveBeenCalled();
    expect(ctx.onNotice).not.toHaveBeenCalled();
  });

  it("the plugin typing elsewhere says where; a failure says why", async () => {
    invoke.mockResolvedValue(null);
    const away = await run(row({ attachable: false }), false);
    expect(away.onNotice).toHaveBeenCalledWith("Typed /compact in its terminal window.");
    invoke.mockRejectedValue("no session");
    const failed = await run(row(), true);
    expect(failed.onError).toHaveBeenCalledWith("Could not type /compact: no session");
    expect(failed.showTerminal).not.toHaveBeenCalled();
  });
});

describe("header chips", () => {
  it.each<[string, Partial<AgentRow>, string | null, RegExp | null]>([
    [
      "an editor panel",
      { session: { sessionId: "a", cwd: "/", host: { app: "VS Code", kind: "extension" } } },
      "In VS Code",
      /^Running in the VS Code panel\. Follow it here; keep working on it in VS Code\.$/,
    ],
    [
      "an editor's terminal",
      { session: { sessionId: "a", cwd: "/", host: { app: "Cursor", kind: "terminal" } } },
      "In Cursor terminal",
      /^Running in Cursor terminal\. Bring it into Korvane/,
    ],
    ["an unknown host", {}, "In Terminal", /^Running in a terminal window\./],
    ["a session in Korvane", { attachable: true }, null, null],
    ["an ended session", { status: "ended" }, null, null],
  ])("host chip: %s", (_, extra, text, tip) => {
    const r = makeRow("a", "idle", extra);
    render(<HostChip agent={r} />);
    if (!text) return expect(screen.queryByText(/^In /)).toBeNull();
    expect(screen.getByText(text)).toBeTruthy();
    expect(hostChipTip(r)).toMatch(tip!);
  });

  it("the closing badge names what the session waits for", () => {
    expect(closingText({ action: "exit", waiting: "a permission" })).toBe("closing when done · waiting: a permission");
    expect(closingText({ action: "exit" })).toBe("closing after this turn…");
    // A stopped job writes no request: its close reads as under way.
    expect(closingText(undefined)).toBe("Closing…");
  });

  it("after a compaction the context chip shows a dash instead of vanishing", () => {
    const compacted = makeRow("a", "idle", { session: { sessionId: "a", cwd: "/", context: {} } });
    expect(contextReading(compacted)).toBeNull();
    expect(contextReading(makeRow("b"))).toBeUndefined();
    render(<ContextChipFace reading={contextReading(compacted)!} />);
    expect(screen.getByText(/Context/).textContent).toBe("Context —");
    expect(screen.getByTitle(/Just compacted: the size shows again after the next reply\./)).toBeTruthy();
  });
});

describe("focus from the select and tab switches", () => {
  it.each<[string | null, string | null, ReturnType<typeof focusFromSwitches>]>([
    ["s1", "menu", { turn: { sessionId: "s1", index: -2, at: 5 } }],
    ["s1", "conversation", { turn: { sessionId: "s1", index: -1, at: 5 } }],
    ["s1", "conversation:3", { turn: { sessionId: "s1", index: 3, at: 5 } }],
    ["s1", "artifacts:notes", { artifact: { sessionId: "s1", key: "s1/notes", at: 5 } }],
    ["s1", "artifacts", { artifact: { sessionId: "s1", key: "", at: 5 } }],
    ["s1", "elsewhere", {}],
    [null, "menu", {}],
  ])("%s + %s", (select, tab, want) => expect(focusFromSwitches(select, tab, 5)).toEqual(want));

  it("takes each request once", () => {
    expect(takeFocus("a", "turn", 1)).toBe(true);
    expect(takeFocus("a", "turn", 1)).toBe(false);
    expect(takeFocus("a", "artifact", 1)).toBe(true);
  });
});
