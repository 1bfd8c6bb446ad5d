// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeRow } from "../agents/testing";
import { PluginChips, remoteTooltip } from "./PluginChips";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

beforeEach(() => invoke.mockReset());
afterEach(cleanup);

const show = (row: ReturnType<typeof makeRow>, behind?: { reload: () => void }) => {
  const fill = vi.fn().mockResolvedValue(null);
  const copy = vi.fn();
  render(<PluginChips agent={row} pluginBehind={behind} fill={fill} copy={copy} />);
  return { fill, copy };
};

describe("plugin and remote chips", () => {
  it("a down plugin in an untrusted folder offers the trust fix, quoted for the shell", async () => {
    invoke.mockResolvedValue(false);
    const { copy } = show(makeRow("a", "idle", { cwd: "/home/ann/my app", pluginDown: true }));
    fireEvent.click(await screen.findByText("Folder not trusted · Fix"));
    expect(invoke).toHaveBeenCalledWith("folder_trusted", { cwd: "/home/ann/my app" });
    expect(copy).toHaveBeenCalledWith("cd '/home/ann/my app' && claude");
  });

  it.each<[string, unknown]>([
    ["trusted", true],
    ["unknown", null],
  ])("a down plugin in a %s folder offers the reload", async (_, answer) => {
    invoke.mockResolvedValue(answer);
    const { fill } = show(makeRow("a", "idle", { pluginDown: true }));
    await waitFor(() => expect(invoke).toHaveBeenCalled());
    fireEvent.click(screen.getByText("Plugin not running · Reload"));
    expect(fill).toHaveBeenCalledWith("/reload-plugins");
    expect(screen.queryByText("Folder not trusted · Fix")).toBeNull();
  });

  it("a failed trust question offers the reload; a running plugin asks nothing", async () => {
    invoke.mockRejectedValue("no");
    show(makeRow("a", "idle", { pluginDown: true }));
    await screen.findByText("Plugin not running · Reload");
    cleanup();
    invoke.mockReset();
    show(makeRow("b"));
    expect(invoke).not.toHaveBeenCalled();
    expect(screen.queryByText(/Plugin not running/)).toBeNull();
  });

  it("an older plugin shows the outdated chip, whose click reloads it", () => {
    const reload = vi.fn();
    show(makeRow("a"), { reload });
    fireEvent.click(screen.getByText("Plugin outdated · Reload"));
    expect(reload).toHaveBeenCalled();
  });

  it.each<[string, Record<string, unknown>, string | null]>([
    ["no command list", {}, null],
    ["off", { commands: ["remote-control"] }, "RC"],
    ["on, two devices", { commands: ["remote-control"], remote: { enabled: true, clients: 2 } }, "RC · 2"],
  ])("remote control: %s", (_, session, text) => {
    const { fill } = show(makeRow("a", "idle", { session: { sessionId: "a", cwd: "/", ...session } }));
    if (!text) return expect(screen.queryByText(/^RC/)).toBeNull();
    fireEvent.click(screen.getByText(text));
    expect(fill).toHaveBeenCalledWith("/remote-control");
  });

  it.each<[number, boolean, string]>([
    [1, true, "Remote Control on — 1 device connected"],
    [3, true, "Remote Control on — 3 devices connected"],
    [0, true, "Remote Control on — no device connected"],
    [0, false, "Remote Control off"],
  ])("remote tooltip %s %s", (n, on, first) => expect(remoteTooltip(n, on).split("\n")[0]).toBe(first));
});
