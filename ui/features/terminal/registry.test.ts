// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

// jsdom has no media queries; the emulator asks for the screen's pixel ratio.
window.matchMedia = ((query: string) => ({
  matches: false,
  media: query,
  addListener: () => {},
  removeListener: () => {},
  addEventListener: () => {},
  removeEventListener: () => {},
})) as unknown as typeof window.matchMedia;

const { getOrCreateEntry, startRun } = await import("./registry");

describe("a terminal's run", () => {
  beforeEach(() => invoke.mockReset());

  // The core refuses to attach to an agent that was closed: the view counts the run
  // as over, so the agent's next process (a resume) is attached to by itself.
  it.each([
    ["refused", () => Promise.reject(new Error("This agent is closed. Resume it to open its terminal.")), true],
    ["started", () => Promise.resolve(true), false],
  ])("%s by the core", async (_, answer, over) => {
    invoke.mockImplementation((cmd: string) => (cmd === "pty_open" ? answer() : Promise.resolve(null)));
    const e = getOrCreateEntry(`agent-${over}`);
    const onExit = vi.fn();
    e.onExit = onExit;
    await startRun(`agent-${over}`, { argv: ["claude", "attach", "job1"], cwd: "/w", instance: 7 });
    expect(e.exited).toBe(over);
    expect(onExit).toHaveBeenCalledTimes(over ? 1 : 0);
    expect(e.spawned).toBe(true);
  });
});
