// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isPluginBehind, PluginInstallPanel, reloadNotice } from ".";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
beforeEach(() => invoke.mockReset());
afterEach(cleanup);

const C = 1_000_000;
const agent = (loadedAt?: number, over: object = {}) => ({
  cli: { sessionId: "a" },
  session: { status: "idle", plugin: loadedAt === undefined ? undefined : { loadedAt } },
  ...over,
});

describe("isPluginBehind", () => {
  it.each([
    ["no loadedAt once a change time is known", agent(), C, true],
    ["loaded 1,500 ms before the change", agent(C - 1500), C, false],
    ["loaded 2,500 ms before the change", agent(C - 2500), C, true],
    ["no change time", agent(), null, false],
    ["a change time of 0", agent(), 0, false],
    ["an ended session", agent(undefined, { session: { status: "ended" } }), C, false],
    ["no running-agent record", agent(undefined, { cli: undefined }), C, false],
    ["no session record", agent(undefined, { session: undefined }), C, false],
  ])("%s", (_, a, changed, behind) => expect(isPluginBehind(a, changed)).toBe(behind));

  it.each([
    [1, "Reloading the plugin: the session does it as soon as it is idle."],
    [3, "Reloading the plugin in 3 sessions, each as soon as it is idle."],
  ])("notice for %i", (n, text) => expect(reloadNotice(n)).toBe(text));
});

describe("install panel", () => {
  it("without Claude Code offers only the commands", async () => {
    invoke.mockResolvedValue(false);
    render(<PluginInstallPanel installed={false} />);
    await screen.findByText(/^Run these/);
    expect(screen.queryByText("Install the plugin")).toBeNull();
    expect(screen.getByLabelText("Copy /plugin install korvane@korvane")).toBeTruthy();
  });

  it("shows an install failure and lets the user try again", async () => {
    invoke.mockResolvedValueOnce(true).mockRejectedValueOnce("Claude Code was not found on this computer.");
    render(<PluginInstallPanel installed={false} />);
    fireEvent.click(await screen.findByText("Install the plugin"));
    expect(await screen.findByText("Claude Code was not found on this computer.")).toBeTruthy();
    expect((screen.getByText("Install the plugin") as HTMLButtonElement).disabled).toBe(false);
  });

  it("names each step that failed, one to a line", async () => {
    const why = "Adding Korvane's plugin marketplace failed: disk full\nInstalling the plugin then failed: not found";
    invoke.mockResolvedValueOnce(true).mockRejectedValueOnce(why);
    render(<PluginInstallPanel installed={false} />);
    fireEvent.click(await screen.findByText("Install the plugin"));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(why);
    expect(alert.className).toContain("whitespace-pre-line");
  });
});
