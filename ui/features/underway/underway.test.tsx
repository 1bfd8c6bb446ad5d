// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UnderwayPill, UnderwayProvider, createUnderwayStore, type UnderwayStatus } from ".";
import { checkAction, networkChips, switchHint, warningText, type StatusCheck } from "./model";
import { emit as emitEvent, invoke, listenerCount, resetBridge } from "../../shell/testBridge";

vi.mock("../../shell/commands", () => import("../../shell/testBridge").then((m) => m.commandsModule));
vi.mock("../../shell/events", () => import("../../shell/testBridge").then((m) => m.eventsModule));
const emit = (p: unknown) => act(() => emitEvent(null, p));

beforeEach(() => {
  resetBridge();
});
afterEach(cleanup);

const NET: UnderwayStatus["net"] = {
  online: true,
  via: null,
  hotspot: false,
  iphoneUsb: false,
  offlineForMs: null,
  onlineSince: null,
  backupAttempt: null,
};

const card = (over: Partial<UnderwayStatus> = {}, settings = {}): UnderwayStatus => ({
  mode: "docked",
  tone: "neutral",
  pill: "Docked",
  title: "Plugged in and open",
  detail: "",
  safe: true,
  hold: false,
  checks: [],
  settings: {
    enabled: false,
    onlyWhileWork: true,
    batteryFloor: 20,
    maxHours: 8,
    autoResume: true,
    backupSsid: null,
    acknowledged: false,
    enabledAt: null,
    ...settings,
  },
  helper: "ready",
  helperError: null,
  backupPassword: false,
  battery: { ac: true, percent: null, charging: false, remainingMin: null },
  lidClosed: false,
  lowPower: false,
  net: NET,
  working: 0,
  until: null,
  ...over,
});

describe("panel texts", () => {
  it("words the warning by the settings", () => {
    expect(warningText({ batteryFloor: 20, maxHours: 0, onlyWhileWork: false })).toMatch(
      /Underway stops on its own at 20% battery, if it runs too hot\.$/,
    );
    expect(warningText({ batteryFloor: 15, maxHours: 8, onlyWhileWork: true })).toMatch(
      /at 15% battery, if it runs too hot, after 8 h, and lets the computer sleep once your agents are done\.$/,
    );
  });

  it("offers one remedy per check", () => {
    const c = (id: string, level: StatusCheck["level"] = "warn") => ({ id, level, label: id });
    const cases: [ReturnType<typeof c>, Partial<UnderwayStatus>, object, string | null][] = [
      [c("helper", "bad"), { helper: "missing" }, {}, "Install"],
      [c("helper", "warn"), { helper: "approval" }, {}, "Open Settings"],
      [c("backup", "warn"), {}, { backupSsid: "Ada’s iPhone" }, "Set up"],
      [c("backup", "ok"), {}, { backupSsid: "Ada’s iPhone" }, "Join now"],
      [c("backup", "ok"), { net: { ...NET, hotspot: true } }, { backupSsid: "Ada’s iPhone" }, null],
      [c("backup", "ok"), {}, {}, null],
      [c("resume", "warn"), {}, {}, "Turn on"],
      [c("resume", "ok"), {}, {}, null],
    ];
    for (const [check, over, settings, want] of cases)
      expect(checkAction(check, card(over, settings))?.label ?? null).toBe(want);
  });

  it("hints the switch and orders network chips", () => {
    expect(switchHint(card())).toBe("Keep agents working with the lid closed");
    expect(switchHint(card({}, { enabled: true }))).toBe("On");
    expect(switchHint(card({ until: new Date(2026, 0, 1, 7, 5).getTime() }, { enabled: true }))).toMatch(
      /^On until .*07.05/,
    );
    expect(networkChips(["a", "My iPhone", "b", "c", "d", "e", "IPHONE 2"])).toEqual([
      "My iPhone",
      "IPHONE 2",
      "a",
      "b",
      "c",
      "d",
    ]);
  });
});

describe("underway state", () => {
  it("lets an event heard during the first read win, and takes each operation's card", async () => {
    let answer!: (v: unknown) => void;
    invoke.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const store = createUnderwayStore();
    const stop = store.start();
    emit(card({ pill: "Underway" }));
    answer(card({ pill: "Docked" }));
    await act(async () => {});
    expect(store.state.get()!.pill).toBe("Underway");
    invoke.mockResolvedValueOnce(card({ pill: "Standing by" }));
    await store.set({ enabled: true });
    expect(invoke).toHaveBeenLastCalledWith("underway_settings", { patch: { enabled: true } });
    expect(store.state.get()!.pill).toBe("Standing by");
    invoke.mockResolvedValueOnce(card());
    await store.backup("Net", "");
    expect(invoke).toHaveBeenLastCalledWith("underway_backup", { ssid: "Net", password: null });
    stop();
    expect(listenerCount()).toBe(0);
  });
});

describe("underway pill", () => {
  const mount = async (c: UnderwayStatus) => {
    invoke.mockResolvedValueOnce(c);
    const view = render(
      <UnderwayProvider>
        <UnderwayPill />
      </UnderwayProvider>,
    );
    await act(async () => {});
    return view;
  };

  it("draws nothing without state, then opens on the tip and closes on Escape", async () => {
    invoke.mockRejectedValueOnce("no");
    const { container } = render(
      <UnderwayProvider>
        <UnderwayPill />
      </UnderwayProvider>,
    );
    await act(async () => {});
    expect(container.textContent).toBe("");
    expect(render(<UnderwayPill />).container.textContent).toBe("");
    emit(card({ hold: true }));
    expect(screen.getByLabelText("Docked: Plugged in and open")).toBeTruthy();
    act(() => void window.dispatchEvent(new CustomEvent("korvane:tip", { detail: "underway" })));
    // The panel's code loads with its first opening; later tests find it loaded.
    expect(await screen.findByRole("dialog", { name: "Underway" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("warns before the first switch-on and sends both switches on confirmation", async () => {
    await mount(card());
    fireEvent.click(screen.getByRole("button", { name: /^Docked/ }));
    fireEvent.click(screen.getByRole("switch", { name: "Underway" }));
    expect(screen.getByText("Before you close the lid")).toBeTruthy();
    expect(invoke).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.queryByText("Before you close the lid")).toBeNull();
    expect(invoke).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("switch", { name: "Underway" }));
    invoke.mockResolvedValueOnce(card({}, { enabled: true, acknowledged: true }));
    fireEvent.click(screen.getByText("Turn on Underway"));
    await act(async () => {});
    expect(invoke).toHaveBeenLastCalledWith("underway_settings", { patch: { enabled: true, acknowledged: true } });
    expect(screen.getByRole("switch", { name: "Underway" }).getAttribute("aria-checked")).toBe("true");
  });

  it("shows a failed operation's text and keeps the card; settings send their own patch", async () => {
    await mount(
      card(
        { checks: [{ id: "helper", level: "bad", label: "The helper is not installed" }], helper: "missing" },
        { acknowledged: true },
      ),
    );
    fireEvent.click(screen.getByRole("button", { name: /^Docked/ }));
    invoke.mockRejectedValueOnce("unknown action");
    fireEvent.click(screen.getByText("Install"));
    await act(async () => {});
    expect(invoke).toHaveBeenLastCalledWith("underway_helper", { action: "install" });
    expect(screen.getByText("unknown action")).toBeTruthy();
    invoke.mockResolvedValue(card());
    fireEvent.change(screen.getByLabelText("Battery floor"), { target: { value: "30" } });
    await act(async () => {});
    expect(screen.queryByText("unknown action")).toBeNull();
    expect(invoke).toHaveBeenLastCalledWith("underway_settings", { patch: { batteryFloor: 30 } });
    fireEvent.change(screen.getByLabelText("Time limit"), { target: { value: "0" } });
    expect(invoke).toHaveBeenLastCalledWith("underway_settings", { patch: { maxHours: 0 } });
  });

  it("sets up a backup network, asking for the password when none is stored", async () => {
    await mount(card({}, { acknowledged: true }));
    fireEvent.click(screen.getByRole("button", { name: /^Docked/ }));
    invoke.mockResolvedValueOnce(["Office", "Ada’s iPhone"]);
    fireEvent.click(screen.getByText("Set up"));
    await act(async () => {});
    fireEvent.click(screen.getByText("Ada’s iPhone"));
    const save = screen.getByText("Save") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "hunter22" } });
    invoke.mockResolvedValueOnce(card());
    fireEvent.click(save);
    await act(async () => {});
    expect(invoke).toHaveBeenLastCalledWith("underway_backup", { ssid: "Ada’s iPhone", password: "hunter22" });
    expect(screen.queryByLabelText("Password")).toBeNull();
  });
});
