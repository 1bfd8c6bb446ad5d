// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStore } from "../../shell/store";
import type { AgentRow, AgentStoreView } from "../agents";
import { makeRow } from "../agents/testing";
import type { PaneSplit } from "../layout";
import { dockIntoSplit, dockTarget, dropFloated, FloatedPane, movePanesAction } from ".";
import { FloatWindowRoot } from "./FloatWindow";
import { GridWindowRoot } from "./GridWindow";
import { ViewWindowRoot } from "./ViewWindow";
import { followSuperseded, gridStateFrom, gridTitle, releaseSession, routePick, windowKey } from "./model";
import { emit as emitEvent, invoke, resetBridge } from "../../shell/testBridge";

// The agents map measures itself; jsdom has no observer.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const hostCall = vi.fn();
vi.mock("../../shell/commands", () => import("../../shell/testBridge").then((m) => m.commandsModule));
vi.mock("../../shell/bridge", () => ({
  hostCall: (...a: unknown[]) => hostCall(...a),
  windowLabel: () => "float-grid-1",
  transportKind: () => "webkit",
}));
vi.mock("../../shell/events", () => import("../../shell/testBridge").then((m) => m.eventsModule));
vi.mock("../../shell/devEnv", () => ({ devEnvOnce: () => Promise.resolve({ preview }), isSet: () => false }));
// The pane is the pane feature's; here it only has to show whose it is.
vi.mock("../pane", async () => ({
  PanePicker: (await import("../pane/PanePicker")).PanePicker,
  AgentPane: (p: { agent: AgentRow; headerActions?: React.ReactNode; pane?: { onClose?: () => void } }) => (
    <section data-agent={p.agent.id}>
      {p.agent.name}
      {p.headerActions}
      {p.pane?.onClose && <button onClick={p.pane.onClose}>Close this pane</button>}
    </section>
  ),
}));

// The agent store, driven by the test.
let preview = false;
const view = (over: Partial<AgentStoreView> = {}): AgentStoreView => ({
  agents: [],
  rateLimits: [],
  now: 0,
  superseded: new Map(),
  cliReady: true,
  loaded: true,
  queues: {},
  artifacts: [],
  requests: {},
  pluginInstalled: true,
  ...over,
});
const agentStore = createStore<AgentStoreView>(view());
vi.mock("../agents", async (orig) => ({
  ...(await orig<typeof import("../agents")>()),
  createAgentStore: () => ({ ...agentStore, start: () => () => {} }),
}));

const emit = (name: string, p: unknown) => act(() => emitEvent(name, p));
const calls = (cmd: string) => invoke.mock.calls.filter((c) => c[0] === cmd).map((c) => c[1]);
const flush = () => act(async () => {});

beforeEach(() => {
  resetBridge();
  invoke.mockResolvedValue(null);
  hostCall.mockReset();
  hostCall.mockResolvedValue(null);
  preview = false;
  agentStore.set(view());
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("decisions of the secondary windows", () => {
  it("routes palette picks: windows and new grids here, float-shown agents to their window, the rest to main", () => {
    const wins = [
      { label: "main", id: null },
      { label: "float-a", id: "a" },
      { label: "float-grid-1", id: "grid-1" },
    ];
    const cases: [Parameters<typeof routePick>[0], ReturnType<typeof routePick>][] = [
      [
        { kind: "window", label: "float-a" },
        { cmd: "window_focus", args: { label: "float-a" } },
      ],
      [{ kind: "new-window" }, { cmd: "grid_new", args: { sessions: [] } }],
      [
        { kind: "agent", id: "a" },
        { cmd: "window_focus", args: { label: "float-a" } },
      ],
      [
        { kind: "agent", id: "b" },
        { cmd: "palette_pick", args: { target: { kind: "agent", id: "b" } } },
      ],
      [
        { kind: "view", view: "costs" },
        { cmd: "palette_pick", args: { target: { kind: "view", view: "costs" } } },
      ],
    ];
    for (const [target, want] of cases) expect(routePick(target, wins, "float-grid-1")).toEqual(want);
    expect(routePick({ kind: "agent", id: "a" }, wins, "float-a")).toBeNull();
  });

  it("maps keys by window kind", () => {
    const cases: [string | undefined, "float" | "grid" | "view", string | undefined][] = [
      ["close-agent", "view", "close"],
      ["search", "view", "palette"],
      ["text-bigger", "view", undefined],
      ["toggle-inspector", "grid", undefined],
      ["toggle-inspector", "float", "inspector"],
      ["text-smaller", "grid", "smaller"],
      ["view-costs", "float", undefined],
      [undefined, "float", undefined],
    ];
    for (const [id, kind, want] of cases) expect(windowKey(id, kind)).toBe(want);
  });

  it("normalises a saved grid and changes it only when needed", () => {
    expect(gridStateFrom(null)).toEqual({ layout: "2v", panes: [null, null], active: 0 });
    expect(gridStateFrom({ layout: "9x", panes: ["a", 3, "b"], active: 7 })).toEqual({
      layout: "2v",
      panes: ["a", null],
      active: 1,
    });
    const sp: PaneSplit = { layout: "2v", panes: ["a", "b"], active: 0 };
    expect(releaseSession(sp, "c")).toBe(sp);
    expect(releaseSession(sp, "a").panes).toEqual([null, "b"]);
    expect(followSuperseded(sp, new Map([["x", "y"]]))).toBe(sp);
    expect(followSuperseded(sp, new Map([["b", "b2"]])).panes).toEqual(["a", "b2"]);
    const byId = new Map([["a", { name: "Alpha" }]]);
    expect(gridTitle(sp, byId)).toBe("Alpha");
    expect(gridTitle({ ...sp, panes: [null, "zz"] }, byId)).toBe("Korvane");
  });
});

describe("the main window's side", () => {
  it("moves the split's filled panes, in pane order, to a new grid window", async () => {
    const onError = vi.fn();
    expect(movePanesAction({ layout: "2v", panes: [null, null], active: 0 }, onError)).toBeUndefined();
    movePanesAction({ layout: "3v", panes: ["b", null, "a"], active: 0 }, onError)!();
    expect(calls("grid_new")).toEqual([{ sessions: ["b", "a"] }]);
    invoke.mockRejectedValueOnce("no display");
    movePanesAction({ layout: "2v", panes: ["a", null], active: 0 }, onError)!();
    await flush();
    expect(onError).toHaveBeenCalledWith("Could not open the window: no display");
  });

  it("docks views it knows and agents into an empty pane", () => {
    expect([
      dockTarget("view-queue"),
      dockTarget("view-nope"),
      dockTarget("s1"),
      dockTarget(""),
      dockTarget(3),
    ]).toEqual([{ kind: "view", view: "queue" }, null, { kind: "agent", id: "s1" }, null, null]);
    const sp: PaneSplit = { layout: "3v", panes: ["a", null, null], active: 0 };
    expect(dockIntoSplit(sp, "b").active).toBe(1);
    expect(dockIntoSplit(sp, "a")).toBe(sp);
    expect(dockIntoSplit({ ...sp, panes: ["a", "b", "c"] }, "d").active).toBe(0);
  });

  it("takes newly floated agents out of a split, never out of a single pane", () => {
    const sp: PaneSplit = { layout: "2v", panes: ["a", "b"], active: 1 };
    expect(dropFloated(sp, ["b"]).panes).toEqual(["a", null]);
    expect(dropFloated(sp, ["x"])).toBe(sp);
    const one: PaneSplit = { layout: "1", panes: ["a"], active: 0 };
    expect(dropFloated(one, ["a"])).toBe(one);
  });

  it("shows a floated agent's window or brings it back", () => {
    render(<FloatedPane agent={makeRow("s1", "idle", { name: "Fix login" })} onError={() => {}} />);
    expect(screen.getByText("Fix login is in its own window")).toBeTruthy();
    fireEvent.click(screen.getByText("Show the window"));
    fireEvent.click(screen.getByText("Bring it back"));
    expect(calls("float_open")).toEqual([{ sessionId: "s1", title: "Fix login" }]);
    expect(calls("float_recall")).toEqual([{ sessionId: "s1" }]);
  });
});

describe("float window", () => {
  it("shows its agent, follows it to a successor once, and docks", async () => {
    agentStore.set(view({ agents: [makeRow("s1", "working", { name: "Fix login" })] }));
    render(<FloatWindowRoot sessionId="s1" onGrid={() => {}} />);
    expect(screen.getByText("Fix login")).toBeTruthy();
    expect(calls("frontend_log")).toEqual([{ level: "float", message: "floating window showing s1" }]);
    act(() => agentStore.set(view({ agents: [makeRow("s2", "working")], superseded: new Map([["s1", "s2"]]) })));
    expect(document.querySelector("[data-agent='s2']")).toBeTruthy();
    act(() => agentStore.set(view({ agents: [makeRow("s2", "idle")], superseded: new Map([["s1", "s2"]]) })));
    expect(calls("float_track")).toEqual([{ sessionId: "s2" }]);
    fireEvent.click(screen.getByLabelText("Back to the main window"));
    expect(calls("float_dock")).toHaveLength(1);
  });

  it("is loading, not ended, while a quiet record waits for claude's list to say whether its agent runs", () => {
    agentStore.set(view({ cliReady: false, agents: [makeRow("s1", "ended", { name: "Quiet one" })] }));
    render(<FloatWindowRoot sessionId="s1" onGrid={() => {}} />);
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(screen.queryByText("Quiet one")).toBeNull();
    act(() => agentStore.set(view({ agents: [makeRow("s1", "idle", { name: "Quiet one" })] })));
    expect(screen.getByText("Quiet one")).toBeTruthy();
  });

  it("closes 5 s after its agent is gone unless it comes back, and never in preview", async () => {
    vi.useFakeTimers();
    const { unmount } = render(<FloatWindowRoot sessionId="s1" onGrid={() => {}} />);
    await flush();
    expect(screen.getByText("This agent is gone.")).toBeTruthy();
    act(() => vi.advanceTimersByTime(4000));
    act(() => agentStore.set(view({ agents: [makeRow("s1")] })));
    act(() => vi.advanceTimersByTime(4000));
    expect(calls("float_close")).toEqual([]);
    act(() => agentStore.set(view()));
    act(() => vi.advanceTimersByTime(5000));
    expect(calls("float_close")).toHaveLength(1);
    unmount();

    invoke.mockClear();
    preview = true;
    render(<FloatWindowRoot sessionId="s9" onGrid={() => {}} />);
    await flush();
    act(() => vi.advanceTimersByTime(10_000));
    expect(calls("float_close")).toEqual([]);
    expect(screen.getByText("This agent is gone.")).toBeTruthy();
  });

  it("closes the window on Ctrl+Shift+W and becomes a grid on another layout", async () => {
    agentStore.set(view({ agents: [makeRow("s1")] }));
    const onGrid = vi.fn();
    invoke.mockImplementation((cmd: string) => Promise.resolve(cmd === "float_to_grid" ? "grid-77" : null));
    render(<FloatWindowRoot sessionId="s1" onGrid={onGrid} />);
    fireEvent.keyDown(window, { key: "W", code: "KeyW", ctrlKey: true, shiftKey: true });
    expect(calls("float_close")).toHaveLength(1);
    fireEvent.click(screen.getByLabelText("Layout and text size"));
    fireEvent.click(document.querySelector("[data-layout-choice='1']")!);
    expect(calls("float_to_grid")).toEqual([]);
    fireEvent.click(screen.getByLabelText("Layout and text size"));
    fireEvent.click(document.querySelector("[data-layout-choice='2v']")!);
    await flush();
    expect(calls("float_to_grid")).toEqual([{ layout: "2v" }]);
    expect(onGrid).toHaveBeenCalledWith("grid-77");
  });
});

describe("grid window", () => {
  const withState = (state: unknown) =>
    invoke.mockImplementation((cmd: string) => Promise.resolve(cmd === "grid_state_load" ? state : null));

  it("starts empty with two pickers under the title Korvane and reports no sessions", async () => {
    agentStore.set(view({ agents: [makeRow("a", "idle", { name: "Alpha" }), makeRow("z", "ended")] }));
    render(<GridWindowRoot gridId="grid-1" />);
    await flush();
    expect(calls("grid_state_load")).toEqual([{ id: "grid-1" }]);
    expect(document.querySelectorAll("[data-picker]")).toHaveLength(2);
    expect(calls("grid_track")).toEqual([{ sessions: [] }]);
    expect(hostCall).toHaveBeenCalledWith("set_title", { title: "Korvane" });
    // Ended agents are not offered; picking one fills the pane and reports it.
    expect(document.querySelector("[data-pick='z']")).toBeNull();
    fireEvent.click(document.querySelectorAll("[data-pick='a']")[1]);
    expect(calls("grid_state_save").at(-1)).toEqual({
      id: "grid-1",
      state: { layout: "2v", panes: [null, "a"], active: 1 },
    });
    expect(calls("grid_track").at(-1)).toEqual({ sessions: ["a"] });
    expect(hostCall).toHaveBeenLastCalledWith("set_title", { title: "Alpha" });
  });

  it("lays a saved state out, gives up a released session and follows successors", async () => {
    agentStore.set(view({ agents: ["a", "b", "c"].map((id) => makeRow(id, "idle", { name: id.toUpperCase() })) }));
    withState({ layout: "c222", panes: ["a", "b", "c"], active: 0 });
    render(<GridWindowRoot gridId="grid-2" />);
    await flush();
    expect(document.querySelectorAll("[data-pane]")).toHaveLength(6);
    expect(document.querySelectorAll("[data-picker]")).toHaveLength(3);
    expect(calls("grid_track")).toEqual([{ sessions: ["a", "b", "c"] }]);
    expect(hostCall).toHaveBeenLastCalledWith("set_title", { title: "A · B · C" });

    emit("korvane://grid-release", "b");
    expect(document.querySelectorAll("[data-picker]")).toHaveLength(4);
    expect(calls("grid_track").at(-1)).toEqual({ sessions: ["a", "c"] });
    expect(hostCall).toHaveBeenLastCalledWith("set_title", { title: "A · C" });

    act(() =>
      agentStore.set(
        view({ agents: [makeRow("a"), makeRow("c2", "idle", { name: "C" })], superseded: new Map([["c", "c2"]]) }),
      ),
    );
    expect(calls("grid_state_save").at(-1)).toEqual({
      id: "grid-2",
      state: { layout: "c222", panes: ["a", null, "c2", null, null, null], active: 0 },
    });
    expect(calls("grid_track").at(-1)).toEqual({ sessions: ["a", "c2"] });
  });

  it("a layout the core could not save is named in the window", async () => {
    agentStore.set(view({ agents: [makeRow("a")] }));
    invoke.mockImplementation((cmd: string) =>
      cmd === "grid_state_save"
        ? Promise.reject("No space left on device (os error 28)")
        : Promise.resolve(cmd === "grid_state_load" ? { layout: "1", panes: ["a"], active: 0 } : null),
    );
    render(<GridWindowRoot gridId="grid-4" />);
    await flush();
    fireEvent.click(screen.getByText("Close this pane"));
    await flush();
    await screen.findByText("This layout was not kept: No space left on device (os error 28)");
  });

  it("emptying every pane reports none; Ctrl+Shift+W closes the whole window", async () => {
    agentStore.set(view({ agents: [makeRow("a")] }));
    withState({ layout: "1", panes: ["a"], active: 0 });
    render(<GridWindowRoot gridId="grid-3" />);
    await flush();
    fireEvent.click(screen.getByText("Close this pane"));
    expect(calls("grid_track").at(-1)).toEqual({ sessions: [] });
    expect(hostCall).toHaveBeenLastCalledWith("set_title", { title: "Korvane" });
    fireEvent.keyDown(window, { key: "W", code: "KeyW", ctrlKey: true, shiftKey: true });
    expect(calls("float_close")).toHaveLength(1);
  });
});

describe("view window", () => {
  it.each([
    ["agents", "[data-map-count]"],
    ["queue", "[data-counts]"],
    ["artifacts", "[data-view='artifacts-grid']"],
  ])("the %s window draws that view", async (name, mark) => {
    agentStore.set(view({ agents: [makeRow("a")] }));
    render(<ViewWindowRoot view={name} />);
    // Heavy views load on first use: wait for the view itself.
    await waitFor(
      () => expect(document.querySelector(`main[data-root='view'] [data-view='${name}'] ${mark}`)).not.toBeNull(),
      { timeout: 30_000 },
    );
    expect(document.body.textContent).not.toContain("Nothing here yet");
  });

  it("shows the view under its header, or the header alone for an unknown view", () => {
    const { unmount } = render(<ViewWindowRoot view="queue" />);
    expect(document.querySelector("main[data-root='view'] [data-view='queue']")?.textContent).toContain("Up next");
    expect(calls("frontend_log")).toEqual([{ level: "float", message: "floating window showing queue" }]);
    fireEvent.click(screen.getByLabelText("Back to the main window"));
    expect(calls("float_dock")).toHaveLength(1);
    unmount();
    render(<ViewWindowRoot view="nope" />);
    expect(screen.getByLabelText("Back to the main window")).toBeTruthy();
    expect(document.querySelector("[data-view]")).toBeNull();
  });
});
