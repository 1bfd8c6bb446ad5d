// @vitest-environment jsdom
import { emit } from "../../shell/testBridge";
import { useEffect } from "react";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { useToasts } from "../parts/Toasts";
import { useScriptToasts } from "./ScriptToasts";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expandPortVars, previewLinks, scriptToast, type TerminalProps } from ".";
import { RunTab } from "./RunTab";
import { running, sourceLine, type WorkspaceInfo } from "./model";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../links", () => ({ openWithSystem: vi.fn(() => Promise.resolve()) }));
vi.mock("../../shell/events", () => import("../../shell/testBridge").then((m) => m.eventsModule));

beforeEach(() => {
  invoke.mockReset();
  running.set({});
});
afterEach(cleanup);

describe("port variables and links", () => {
  it.each([
    ["http://localhost:$CONDUCTOR_PORT/", "http://localhost:55100/"],
    ["http://localhost:${KORVANE_PORT}/a", "http://localhost:55100/a"],
    ["http://localhost:$(( CONDUCTOR_PORT + 1 ))", "http://localhost:55101"],
    ["$((KORVANE_PORT+12))/$CONDUCTOR_PORTX", "55112/55100X"],
    ["$OTHER_PORT", "$OTHER_PORT"],
  ])("%s", (text, want) => expect(expandPortVars(text, 55100)).toBe(want));

  it("gives one loopback link without preview URLs and names the scripts' source", () => {
    const scripts = { run: [], previewUrls: [] as [string, string][] };
    expect(previewLinks({ scripts, port: 55110 })).toEqual([{ name: "localhost", url: "http://localhost:55110" }]);
    expect(sourceLine({ scripts: { ...scripts, source: "conductor.json" }, port: 55110 })).toBe(
      "Scripts from conductor.json. Ports 55110–55119 ($CONDUCTOR_PORT).",
    );
    expect(sourceLine({ scripts: { ...scripts, source: "Korvane" }, port: 55100 })).toMatch(
      /^Scripts kept by Korvane for this repo\. /,
    );
  });

  it.each([
    ["running", "Running the setup script in wt-1…", "info", null],
    ["done", "The setup script finished in wt-1.", "info", "/l"],
    ["failed", "The setup script failed in wt-1.", "error", "/l"],
  ])("script toast for %s", (state, text, tone, log) =>
    expect(scriptToast({ kind: "setup", workspace: "C:\\x/wt-1", state, log: "/l" })).toEqual({ text, tone, log }),
  );
});

const info = (over: Partial<WorkspaceInfo["scripts"]> = {}, rest: Partial<WorkspaceInfo> = {}): WorkspaceInfo => ({
  scripts: {
    setup: "make deps",
    run: [
      { id: "web", command: "pnpm dev --port $CONDUCTOR_PORT", default: false },
      { id: "api", command: "cargo run", default: true },
    ],
    archive: null,
    runMode: null,
    previewUrls: [],
    source: "Korvane",
    ...over,
  },
  port: 55100,
  env: [["CONDUCTOR_PORT", "55100"]],
  path: "/w/wt-1",
  root: "/w/repo",
  worktree: true,
  ...rest,
});

const opened = vi.fn();
function FakeTerminal(p: TerminalProps) {
  useEffect(() => opened(p.agentKey), [p.agentKey]);
  return <div data-term={p.agentKey}>{p.argv.join(" ")}</div>;
}
const agent = { id: "a1", name: "Ada", cwd: "/w/wt-1", status: "idle" };

function mount(i: WorkspaceInfo | Error, over: Partial<Parameters<typeof RunTab>[0]> = {}) {
  invoke.mockImplementation((cmd: string) => {
    if (cmd === "workspace_info") return i instanceof Error ? Promise.reject(i.message) : Promise.resolve(i);
    if (cmd === "workspace_archive") return Promise.resolve("Archived wt-1.");
    return Promise.resolve(null);
  });
  const props = {
    agent,
    onError: vi.fn(),
    onNotice: vi.fn(),
    onArchived: vi.fn(),
    onConfirm: vi.fn(),
    Terminal: FakeTerminal,
    disposeTerminal: vi.fn(),
    ...over,
  };
  return { ...render(<RunTab {...props} />), props };
}
const settle = () => act(async () => {});
const terms = (c: HTMLElement) => [...c.querySelectorAll("[data-term]")].map((e) => e.getAttribute("data-term"));

describe("run tab", () => {
  it("selects the default action, hints its unexpanded command and runs actions side by side", async () => {
    const { container, unmount, props } = mount(info());
    await settle();
    expect(container.textContent).toContain("cargo runPress ▶ to run it here.");
    // The word and the ▶ are one control: either starts the script.
    fireEvent.click(screen.getByText("web"));
    expect(terms(container)).toEqual(["run:a1:web"]);
    fireEvent.click(screen.getByLabelText("Run api"));
    // A running action's name shows its output.
    fireEvent.click(screen.getByText("web"));
    expect(container.querySelector('[data-term="run:a1:web"]')!.parentElement!.className).not.toContain("invisible");
    expect(terms(container)).toEqual(["run:a1:web", "run:a1:api"]);
    expect(container.querySelector('[data-term="run:a1:web"]')!.textContent).toBe(
      "/bin/sh -lc pnpm dev --port $CONDUCTOR_PORT",
    );
    // Leaving the tab and coming back finds both still running.
    unmount();
    const again = mount(info(), props);
    await settle();
    expect(terms(again.container)).toEqual(["run:a1:web", "run:a1:api"]);
    fireEvent.click(screen.getByLabelText("Stop web"));
    expect(invoke).toHaveBeenCalledWith("pty_kill", { key: "run:a1:web" });
    expect(terms(again.container)).toEqual(["run:a1:api"]);
  });

  it("offers ▶ again once the process ended by itself, and runs it again in a fresh terminal", async () => {
    const { container, props } = mount(info());
    await settle();
    opened.mockReset();
    fireEvent.click(screen.getByLabelText("Run web"));
    act(() => emit("pty://exit", { key: "run:a1:web" }));
    // The end stays on screen; the pill no longer claims a running process.
    expect(terms(container)).toEqual(["run:a1:web"]);
    expect(screen.queryByLabelText("Stop web")).toBeNull();
    fireEvent.click(screen.getByLabelText("Run web"));
    expect(props.disposeTerminal).toHaveBeenCalledWith("run:a1:web");
    expect(opened.mock.calls).toEqual([["run:a1:web"], ["run:a1:web"]]);
    screen.getByLabelText("Stop web");
    // The end of a process the user stopped is not taken for one that ended by itself.
    fireEvent.click(screen.getByLabelText("Stop web"));
    act(() => emit("pty://exit", { key: "run:a1:web" }));
    fireEvent.click(screen.getByLabelText("Run web"));
    expect(props.disposeTerminal).toHaveBeenCalledTimes(2);
    screen.getByLabelText("Stop web");
  });

  it("stops the running action first in a nonconcurrent repository", async () => {
    const { container } = mount(info({ runMode: "nonconcurrent" }));
    await settle();
    fireEvent.click(screen.getByLabelText("Run web"));
    fireEvent.click(screen.getByLabelText("Run api"));
    expect(invoke).toHaveBeenCalledWith("pty_kill", { key: "run:a1:web" });
    expect(terms(container)).toEqual(["run:a1:api"]);
  });

  it.each([
    ["a main checkout", { worktree: false }, agent, null],
    ["a working agent", {}, { ...agent, status: "working", cli: {} }, "Close the agent first"],
    ["a running Codex agent", {}, { ...agent, codex: { running: true } }, "Close the agent first"],
    ["an ended agent", {}, { ...agent, status: "ended", cli: {} }, "Archive this worktree"],
  ])("the Archive button for %s", async (_, rest, a, title) => {
    mount(info({}, rest), { agent: a });
    await settle();
    const b = screen.queryByText("Archive")?.closest("button");
    if (title === null) expect(b).toBeUndefined();
    else {
      expect(b!.title).toBe(title);
      expect(b!.disabled).toBe(title === "Close the agent first");
    }
  });

  it("archives after confirmation: stops the actions, archives, then removes the agent", async () => {
    const onConfirm = vi.fn();
    const { props } = mount(info(), { onConfirm });
    await settle();
    fireEvent.click(screen.getByLabelText("Run web"));
    fireEvent.click(screen.getByText("Archive"));
    const asked = onConfirm.mock.calls[0][0];
    expect(asked.title).toBe("Archive Ada's worktree?");
    expect(asked.body).toContain("removes the worktree at /w/wt-1.");
    await act(async () => asked.run());
    const order = invoke.mock.calls.map((c) => c[0]);
    expect(order.slice(order.indexOf("pty_kill"))).toEqual(["pty_kill", "workspace_archive"]);
    expect(props.onNotice).toHaveBeenCalledWith("Archived wt-1.");
    expect(props.onArchived).toHaveBeenCalled();
  });

  it("edits the repository's own scripts and reads them again after saving", async () => {
    mount(info());
    await settle();
    fireEvent.click(screen.getByText("Scripts…"));
    const run = screen.getByPlaceholderText("pnpm dev --port $CONDUCTOR_PORT") as HTMLInputElement;
    expect(run.value).toBe("pnpm dev --port $CONDUCTOR_PORT");
    fireEvent.change(run, { target: { value: "npm start" } });
    fireEvent.click(screen.getByText("Save"));
    await settle();
    expect(invoke).toHaveBeenCalledWith("workspace_scripts_save", {
      cwd: "/w/wt-1",
      setup: "make deps",
      run: "npm start",
      archive: "",
    });
    expect(invoke.mock.calls.filter((c) => c[0] === "workspace_info")).toHaveLength(2);
    expect(screen.queryByText("Save")).toBeNull();
  });

  it("offers no editor for Conductor's files and shows a read error in place of the tab", async () => {
    const { container, unmount } = mount(info({ source: ".conductor/settings.toml", run: [] }));
    await settle();
    expect(screen.queryByText("Scripts…")).toBeNull();
    expect(container.textContent).toContain("Scripts from .conductor/settings.toml.");
    expect(container.textContent).toContain("No run script for this repo yet.");
    expect(container.textContent).toContain("Add a run script to start this worktree's app with a click.");
    unmount();
    const bad = mount(new Error("This folder is not in a git repository."));
    await settle();
    expect(bad.container.textContent).toBe("This folder is not in a git repository.");
  });
});

describe("script toasts", () => {
  it("a script's end takes the place of its running toast, not of another workspace's", () => {
    const { result } = renderHook(() => {
      const t = useToasts();
      useScriptToasts(t.notify);
      return t.toasts;
    });
    const script = (workspace: string, state: string) =>
      act(() => emit("korvane://script", { kind: "setup", workspace, state, log: "/l" }));
    script("/w/wt-1", "running");
    script("/w/wt-2", "running");
    script("/w/wt-1", "done");
    expect(result.current.map((t) => t.text)).toEqual([
      "Running the setup script in wt-2…",
      "The setup script finished in wt-1.",
    ]);
  });
});
