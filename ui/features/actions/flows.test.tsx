// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ConfirmRequest } from "../parts";
import {
  agentMenuItems,
  cleanName,
  EndedAgentView,
  endedFacts,
  renameOutcome,
  useAgentActions,
  useRename,
  type ActionRow,
} from ".";
import type { AgentRow } from "../agents";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../../shell/events", () => ({ listen: () => () => {} }));
vi.mock("../terminal", () => ({ TerminalView: () => null, disposeTerminal: () => {} }));

const row = (id: string, extra: Partial<ActionRow> = {}): ActionRow => ({
  id,
  name: id,
  cwd: "/w",
  status: "idle",
  cli: { name: id, kind: "background" },
  attachable: true,
  ...extra,
});

beforeEach(() => {
  invoke.mockReset();
  localStorage.clear();
});

function setup(rows: ActionRow[]) {
  const notify = vi.fn();
  const confirms: ConfirmRequest[] = [];
  const hook = renderHook(
    (p: { rows: ActionRow[] }) => useAgentActions({ ...p, notify, confirm: (c) => confirms.push(c) }),
    {
      initialProps: { rows },
    },
  );
  return { notify, confirms, hook };
}

describe("closing, force quitting and removing", () => {
  it("a requested close marks the row closing until its CLI record goes, and is closed by hand", async () => {
    invoke.mockResolvedValue("requested");
    const { notify, hook } = setup([row("api")]);
    await act(async () => hook.result.current.actions.close(row("api")));
    expect(invoke).toHaveBeenCalledWith("agent_close", { sessionId: "api" });
    expect(notify).toHaveBeenCalledWith("api closes after its current turn. Nothing is lost; resume it later.");
    expect(hook.result.current.closing.has("api")).toBe(true);
    expect(JSON.parse(localStorage.getItem("korvane.closedByHand")!)).toEqual(["api"]);
    hook.rerender({ rows: [row("api", { cli: null, status: "ended" })] });
    expect(hook.result.current.closing.has("api")).toBe(false);
  });

  it("a stopped job reads closing from the click until its session has ended, not while it still reads idle", async () => {
    let answer: (v: string) => void = () => {};
    invoke.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const { hook } = setup([row("api")]);
    act(() => hook.result.current.actions.close(row("api")));
    expect(hook.result.current.closing.has("api")).toBe(true);
    await act(async () => answer("stopped"));
    hook.rerender({ rows: [row("api", { cli: null, status: "idle" })] });
    expect(hook.result.current.closing.has("api")).toBe(true);
    hook.rerender({ rows: [row("api", { cli: null, status: "ended" })] });
    expect(hook.result.current.closing.has("api")).toBe(false);
  });

  it("force quit asks first, then names a kill", async () => {
    invoke.mockResolvedValue("killed");
    const { notify, confirms, hook } = setup([row("api")]);
    act(() => hook.result.current.actions.force(row("api")));
    expect(invoke).not.toHaveBeenCalled();
    expect(confirms[0]).toMatchObject({ title: "Force quit api?", action: "Force Quit" });
    await act(() => confirms[0].run());
    expect(notify).toHaveBeenCalledWith("api did not stop on its own and was killed.");
  });

  it("close and remove of a background job removes it when the list shows it stopped, naming its files", async () => {
    invoke.mockImplementation((cmd: string) => Promise.resolve(cmd === "agent_close" ? "stopped" : ["a", "b"]));
    const { notify, hook } = setup([row("0123456789")]);
    await act(async () => hook.result.current.actions.closeAndRemove(row("0123456789")));
    expect(notify).not.toHaveBeenCalled();
    await act(async () => hook.rerender({ rows: [row("0123456789", { cli: null, status: "ended" })] }));
    expect(invoke).toHaveBeenLastCalledWith("agent_remove", { sessionId: "0123456789" });
    expect(notify).toHaveBeenCalledWith(
      "Removed 0123456789 from Korvane (2 files). The conversation stays available with claude --resume 01234567.",
    );
  });

  it("a failed command is an error notice with its sentence", async () => {
    invoke.mockRejectedValue("no such session");
    const { notify, hook } = setup([row("api")]);
    await act(async () => hook.result.current.actions.close(row("api")));
    expect(notify).toHaveBeenCalledWith("no such session", "error");
    expect(hook.result.current.closing.has("api")).toBe(false);
  });

  it("clearing with nothing ended only says so; else it asks and removes each", async () => {
    invoke.mockResolvedValue([]);
    const first = setup([row("api")]);
    act(() => first.hook.result.current.clearEnded());
    expect(first.notify).toHaveBeenCalledWith("No ended sessions to clear.");
    expect(first.confirms).toHaveLength(0);
    const ended = (id: string) => row(id, { cli: null, status: "ended" });
    const second = setup([ended("a"), row("b"), ended("c")]);
    act(() => second.hook.result.current.clearEnded());
    expect(second.confirms[0].title).toBe("Clear 2 ended sessions?");
    await act(() => second.confirms[0].run());
    expect(invoke.mock.calls.map((c) => c[1].sessionId)).toEqual(["a", "c"]);
    expect(second.notify).toHaveBeenCalledWith("Cleared 2 ended sessions.");
  });

  it("resume takes the session off the closed-by-hand list", async () => {
    localStorage.setItem("korvane.closedByHand", JSON.stringify(["api"]));
    invoke.mockResolvedValue(null);
    const { hook } = setup([row("api", { cli: null, status: "ended" })]);
    await act(async () =>
      hook.result.current.actions.resume(row("api", { cli: null, name: "row", session: { name: "rec" } })),
    );
    expect(invoke).toHaveBeenCalledWith("handoff_start", { sessionId: "api", name: "rec", cwd: "/w" });
    expect(localStorage.getItem("korvane.closedByHand")).toBe("[]");
  });
});

describe("renaming", () => {
  it.each([
    ["  new   name ", "new name"],
    ["\tline\nbreak ", "line break"],
    ["   ", ""],
  ])("%j is sent as %j", (text, out) => expect(cleanName(text)).toBe(out));

  it.each([
    ["the CLI took it", { cli: { name: "new" } }, 5_000, "done"],
    ["still waiting", { cli: { name: "old" } }, 5_000, "wait"],
    ["ten seconds passed", { cli: { name: "old" } }, 10_001, "failed"],
    ["it stopped running", { cli: null }, 1_000, "failed"],
  ])("%s", (_, extra, now, out) =>
    expect(renameOutcome({ name: "new", old: "old", at: 0 }, row("x", extra as Partial<ActionRow>), now)).toBe(out),
  );

  it("shows the new name at once and brings the old one back with an error when it is not taken", async () => {
    invoke.mockResolvedValue(null);
    const onRenamed = vi.fn();
    const onError = vi.fn();
    const rows = [row("s", { name: "old", cli: { name: "old" } })];
    const hook = renderHook((p: { now: number }) => useRename(rows, p.now, onRenamed, onError), {
      initialProps: { now: Date.now() },
    });
    await act(async () => hook.result.current.commit(rows[0], "  new   name "));
    expect(invoke).toHaveBeenCalledWith("rename_session", { sessionId: "s", name: "new name" });
    expect(hook.result.current.agents[0].name).toBe("new name");
    hook.rerender({ now: Date.now() + 11_000 });
    expect(hook.result.current.agents[0].name).toBe("old");
    expect(onRenamed).toHaveBeenLastCalledWith(rows[0], "new name", "old");
    expect(onError).toHaveBeenCalledWith("Could not rename old: the session did not take the new name.");
  });
});

describe("an agent that is not attached here", () => {
  it.each([
    ["ended", { cli: null, status: "ended" }, false, { elsewhere: false, resumable: true, host: "a terminal window" }],
    ["ended with a hand-off under way", { cli: null, status: "ended" }, true, { resumable: false }],
    [
      "ended without a transcript",
      { cli: null, status: "ended", session: { hasTranscript: false } },
      false,
      { resumable: false },
    ],
    [
      "in a terminal",
      { attachable: false, cli: { kind: "interactive" } },
      false,
      { elsewhere: true, host: "Terminal" },
    ],
    [
      "in an editor's terminal",
      { attachable: false, session: { host: { kind: "terminal", app: "Cursor" } } },
      false,
      { elsewhere: true, inEditor: false, host: "Cursor terminal" },
    ],
    [
      "in an editor's panel",
      { attachable: false, session: { host: { kind: "extension", app: "VS Code" } } },
      false,
      { inEditor: true, host: "VS Code", resumable: false },
    ],
  ])("%s", (_, extra, handoff, out) =>
    expect(endedFacts(row("x", extra as Partial<ActionRow>), handoff)).toMatchObject(out),
  );

  // The pane's agent list can be seconds old: a resume the page starts by itself
  // asks the core to go ahead only for a session it finds ended, while the
  // button leaves the choice to the core.
  it.each([
    ["an ended session shown in its pane resumes by itself after a second", "auto", "ended"],
    ["its button resumes it at once", "button", undefined],
  ])("%s", async (_, how, from) => {
    vi.useFakeTimers();
    try {
      invoke.mockResolvedValue(null);
      const agent = row("gone", { cli: null, status: "ended", attachable: false }) as AgentRow;
      render(<EndedAgentView agent={agent} now={0} autoResume={how === "auto"} onElsewhere={() => {}} />);
      if (how === "button") fireEvent.click(screen.getByRole("button", { name: "Resume in Korvane" }));
      else await act(async () => vi.advanceTimersByTime(1000));
      expect(invoke.mock.calls.filter((c) => c[0] === "handoff_start").map((c) => c[1])).toEqual([
        { sessionId: "gone", name: "gone", cwd: "/w", ...(from ? { from } : {}) },
      ]);
    } finally {
      cleanup();
      vi.useRealTimers();
    }
  });
});

describe("an ended agent's view", () => {
  // Claude Code's own reason for ending it (a gateway it could not pass) shows
  // beside the resume; a session stopped by hand has none.
  it.each([
    ["Claude Code's reason", "No LLM gateway: session stopped. No model request was sent.", true],
    ["nothing for a session without one", null, false],
  ])("%s", async (_, words, shown) => {
    invoke.mockImplementation((cmd: string) => Promise.resolve(cmd === "agent_last_words" ? words : null));
    const agent = row("gone", { cli: null, status: "ended", attachable: false }) as AgentRow;
    const { container } = render(<EndedAgentView agent={agent} now={0} autoResume={false} onElsewhere={() => {}} />);
    await act(async () => {});
    expect(invoke).toHaveBeenCalledWith("agent_last_words", { sessionId: "gone" });
    expect(container.querySelector("[data-last-words]")?.textContent ?? null).toBe(
      shown ? `Claude Code ended it: ${words}` : null,
    );
    cleanup();
  });
});

describe("the native context menu", () => {
  const noop = new Proxy({}, { get: () => () => {} }) as never;
  const text = (r: ActionRow) =>
    agentMenuItems(r, noop, [{ id: "x", text: "Reset Order", action: () => {} }]).map((i) =>
      "separator" in i ? "—" : `${i.text}${i.enabled === false ? " (off)" : ""}`,
    );
  it("a live agent without /rename", () =>
    expect(text(row("a"))).toEqual([
      "Open in New Window",
      "—",
      "Close",
      "Force Quit…",
      "—",
      "Rename… — /reload-plugins in it first (off)",
      "Resume in Korvane (off)",
      "Resume in Another Folder… (off)",
      "Remove from List — close it first (off)",
      "Close and Remove",
      "—",
      "Reset Order",
    ]));
  it("an ended agent", () =>
    expect(text(row("a", { cli: null, status: "ended" }))).toEqual([
      "Open in New Window",
      "—",
      "Close (off)",
      "Force Quit… (off)",
      "—",
      "Resume in Korvane",
      "Resume in Another Folder…",
      "Remove from List",
      "—",
      "Reset Order",
    ]));
});
