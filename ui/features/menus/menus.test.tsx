// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { acceleratorLabel } from "./HostMenu";
import { HostMenu, menuSelfTest, popupMenu, runPick, setMenuErrorSink, toSpecs, traceMenus } from ".";

const invoke = vi.fn();
const hostCall = vi.fn();
const handlers = new Map<string, (p: unknown) => void>();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../../shell/bridge", () => ({
  hostCall: (...a: unknown[]) => hostCall(...a),
  listen: (n: string, h: (p: unknown) => void) => {
    handlers.set(n, h);
    return () => handlers.delete(n);
  },
}));

const errors: string[] = [];
beforeEach(() => {
  invoke.mockReset().mockResolvedValue(null);
  hostCall.mockReset().mockResolvedValue(null);
  errors.length = 0;
  setMenuErrorSink((t) => errors.push(t));
});

describe("popup menus", () => {
  it("sends specs without actions and runs the picked one", async () => {
    const run = vi.fn();
    const items = [
      { id: "a", text: "A", action: run },
      { separator: true as const },
      { id: "b", text: "B", enabled: false, action: run },
    ];
    expect(toSpecs(items)).toEqual([
      { id: "a", text: "A", enabled: true },
      { separator: true },
      { id: "b", text: "B", enabled: false },
    ]);
    await popupMenu(items);
    expect(invoke).toHaveBeenCalledWith("popup_menu", { items: toSpecs(items) });
    await runPick("a");
    await runPick("a");
    expect(run).toHaveBeenCalledTimes(2);
  });

  it.each<[string, () => Promise<void>, string]>([
    [
      "a refused menu",
      async () => (invoke.mockRejectedValueOnce("no window"), popupMenu([])),
      "Could not open the menu: no window",
    ],
    ["an unknown id", async () => (await popupMenu([]), runPick("zz")), "Menu item “zz” has no action."],
    [
      "a failing action",
      async () => {
        await popupMenu([{ id: "x", text: "X", action: () => Promise.reject(new Error("boom")) }]);
        await runPick("x");
      },
      "That action failed: boom",
    ],
  ])("reports %s", async (_, act, text) => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    await act();
    expect(errors).toEqual([text]);
    quiet.mockRestore();
  });

  it("traces every pick once when tracing is on", async () => {
    traceMenus();
    await popupMenu([{ id: "t", text: "T", action: () => {} }]);
    await runPick("t");
    expect(invoke).toHaveBeenCalledWith("frontend_log", { level: "trace", message: "menu event t → action" });
  });

  it("draws the browser host's menu and answers the pick", () => {
    render(<HostMenu />);
    act(() =>
      handlers.get("host:popup-menu")!({
        items: [
          { id: "ui:x", text: "Rename", enabled: true, accelerator: "CmdOrCtrl+W" },
          { separator: true },
          { id: "ui:y", text: "Off", enabled: false },
        ],
      }),
    );
    expect((screen.getByText("Off").closest("button") as HTMLButtonElement).disabled).toBe(true);
    // The accelerator reads as this platform's keys, never the raw form.
    expect(screen.getByText("Ctrl+Shift+W")).toBeTruthy();
    fireEvent.click(screen.getByText("Rename"));
    expect(hostCall).toHaveBeenCalledWith("menu_pick", { id: "ui:x" });
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("acceleratorLabel", () => {
  it.each([
    ["CmdOrCtrl+W", "Ctrl+Shift+W"],
    ["CmdOrCtrl+Alt+N", "Ctrl+Shift+Alt+N"],
    ["CmdOrCtrl+Shift+K", "Ctrl+Shift+K"],
    ["Ctrl+Plus", "Ctrl+Plus"],
  ])("%s reads %s", (raw, shown) => expect(acceleratorLabel(raw)).toBe(shown));
});

describe("menu self-test", () => {
  it("fires help ids and agent ids in order, tracing each outcome and the agents it cannot find", async () => {
    invoke
      .mockReset()
      .mockImplementation((cmd: string, args: { id?: string }) =>
        cmd === "debug_menu_event" && args.id === "help:bug" ? Promise.reject("debug only") : Promise.resolve(null),
      );
    const act = vi.fn();
    await menuSelfTest(
      "help:bug,agent:close:s1,agent:close:gone",
      [{ id: "s1" }],
      (r) => [{ id: `agent:close:${r.id}`, text: "Close", action: act }],
      0,
    );
    const traces = invoke.mock.calls.filter(([c]) => c === "frontend_log").map(([, a]) => a.message);
    expect(traces).toEqual([
      "debug menu: 1 agents, firing help:bug,agent:close:s1,agent:close:gone",
      "menu error: debug only",
      "fired agent:close:s1",
      "debug menu: no agent gone",
    ]);
    // The agent's items became the popup actions: the pick coming back runs them.
    await runPick("agent:close:s1");
    expect(act).toHaveBeenCalled();
  });
});
