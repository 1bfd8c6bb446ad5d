// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NewAgentDialog } from "./NewAgentDialog";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../../shell/bridge", () => ({ emit: () => Promise.resolve(), hostCall: () => Promise.reject("none") }));
vi.mock("../terminal", () => ({ TerminalView: () => <div data-fake-terminal />, disposeTerminal: () => {} }));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

let gitRoot: string | null = null;
let codexAvailable = false;
let start: () => Promise<string> = () => Promise.resolve("abcd1234");
beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  gitRoot = null;
  codexAvailable = false;
  start = () => Promise.resolve("abcd1234");
  invoke.mockReset().mockImplementation((cmd: string) => {
    if (cmd === "git_root") return gitRoot ? Promise.resolve(gitRoot) : Promise.reject("not a repository");
    if (cmd === "codex_available") return Promise.resolve(codexAvailable);
    return start();
  });
});

function setup(initialCwd?: string) {
  const onCreated = vi.fn();
  const onClose = vi.fn();
  const view = (open: boolean) => (
    <NewAgentDialog open={open} initialCwd={initialCwd} agents={[]} onClose={onClose} onCreated={onCreated} />
  );
  const r = render(view(true));
  return { ...r, onCreated, onClose, reopen: () => (r.rerender(view(false)), r.rerender(view(true))) };
}
const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(300)));

describe("the New agent dialog", () => {
  it("fills the name from a given folder, and a later folder keeps the name typed", async () => {
    setup("/w/shop/");
    await settle();
    expect(field("new-agent-name").value).toBe("shop");
    fireEvent.change(field("new-agent-folder"), { target: { value: "/w/other" } });
    expect(field("new-agent-name").value).toBe("shop");
  });

  it("outside a repository shows no start point or worktree and sends both as null", async () => {
    setup("/tmp/loose");
    await settle();
    expect(screen.queryByText("Start from")).toBeNull();
    expect(screen.queryByText("In its own worktree")).toBeNull();
    fireEvent.click(screen.getByText("Start agent"));
    await settle();
    expect(invoke).toHaveBeenCalledWith("new_agent", {
      cwd: "/tmp/loose",
      name: "loose",
      prompt: null,
      worktree: null,
      from: null,
    });
  });

  it("a branch typed in a repository sends it as the start point, without a worktree", async () => {
    gitRoot = "/w/shop";
    setup("/w/shop");
    await settle();
    fireEvent.click(screen.getByText("In its own worktree"));
    fireEvent.click(screen.getByText("Branch"));
    expect(screen.queryByText("In its own worktree")).toBeNull();
    fireEvent.change(screen.getByPlaceholderText("feature/checkout-v2"), { target: { value: " feature/x " } });
    fireEvent.click(screen.getByText("Start agent"));
    await settle();
    expect(invoke).toHaveBeenCalledWith("new_agent", {
      cwd: "/w/shop",
      name: "shop",
      prompt: null,
      worktree: null,
      from: { kind: "branch", value: "feature/x" },
    });
  });

  // Claude Code names its worktree branches worktree-<name>, Korvane names a Codex agent's kv/<name>.
  it.each([
    ["Claude Code", "worktree-shop-fix"],
    ["Codex", "kv/shop-fix"],
  ])("a worktree for %s names the branch that will be made", async (tool, branch) => {
    gitRoot = "/w/shop";
    codexAvailable = true;
    setup("/w/shop");
    await settle();
    fireEvent.change(field("new-agent-name"), { target: { value: "shop fix" } });
    if (tool === "Codex") fireEvent.click(screen.getByText("Codex"));
    fireEvent.click(screen.getByText("In its own worktree"));
    expect(screen.getByText(branch)).toBeTruthy();
  });

  it("a trust refusal offers the trust panel, whose retry starts again with the same values", async () => {
    let first = true;
    start = () =>
      first ? ((first = false), Promise.reject("Error: Workspace not trusted")) : Promise.resolve("abcd1234");
    const { onCreated } = setup("/w/shop");
    await settle();
    fireEvent.click(screen.getByText("Start agent"));
    await settle();
    screen.getByText("Error: Workspace not trusted");
    fireEvent.click(screen.getByText("Trust this folder…"));
    expect(document.querySelector("[data-fake-terminal]")).not.toBeNull();
    fireEvent.click(screen.getByText("I accepted it — retry"));
    await settle();
    expect(invoke.mock.calls.filter((c) => c[0] === "new_agent").map((c) => c[1].cwd)).toEqual(["/w/shop", "/w/shop"]);
    expect(onCreated).toHaveBeenCalledWith("abcd1234");
  });

  it("after a start it closes; reopened it keeps the folder but not the name or instruction", async () => {
    const { onClose, onCreated, reopen } = setup();
    fireEvent.change(field("new-agent-folder"), { target: { value: "/w/app" } });
    fireEvent.change(field("new-agent-name"), { target: { value: "api" } });
    fireEvent.change(field("new-agent-instruction"), { target: { value: "go" } });
    fireEvent.keyDown(window, { key: "Enter", ctrlKey: true });
    await settle();
    expect(onCreated).toHaveBeenCalledWith("abcd1234");
    expect(onClose).toHaveBeenCalled();
    reopen();
    await settle();
    expect([
      field("new-agent-folder").value,
      field("new-agent-name").value,
      field("new-agent-instruction").value,
    ]).toEqual(["/w/app", "", ""]);
  });

  it("a group's folder does not follow into a later opening without one, unless the user made it theirs", async () => {
    const onClose = vi.fn();
    const view = (open: boolean, cwd?: string) => (
      <NewAgentDialog open={open} initialCwd={cwd} agents={[]} onClose={onClose} onCreated={() => {}} />
    );
    const r = render(view(true, "/w/acme-api"));
    await settle();
    r.rerender(view(false, "/w/acme-api"));
    r.rerender(view(true));
    await settle();
    expect([field("new-agent-folder").value, field("new-agent-name").value]).toEqual(["", ""]);
    r.rerender(view(false));
    r.rerender(view(true, "/w/billing"));
    await settle();
    fireEvent.change(field("new-agent-name"), { target: { value: "mine" } });
    r.rerender(view(false, "/w/billing"));
    r.rerender(view(true));
    await settle();
    expect([field("new-agent-folder").value, field("new-agent-name").value]).toEqual(["/w/billing", "mine"]);
  });
});
