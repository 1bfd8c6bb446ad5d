// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AboutBox, AboutOnCall, createUpdateStore, UpdateBanner } from ".";
import { emit as emitEvent, invoke, listenerCount, resetBridge } from "../../shell/testBridge";

const opened: string[] = [];
vi.mock("../../shell/commands", () => import("../../shell/testBridge").then((m) => m.commandsModule));
const hostCall = vi.fn();
vi.mock("../../shell/bridge", () => ({ hostCall: (...a: unknown[]) => hostCall(...a) }));
vi.mock("../../shell/devEnv", () => ({ devEnvOnce: () => Promise.resolve({ preview: false }) }));
vi.mock("../links", () => ({ openWithSystem: (u: string) => (opened.push(u), Promise.resolve()) }));
vi.mock("../../shell/events", () => import("../../shell/testBridge").then((m) => m.eventsModule));
const emit = (e: string, p: unknown) => act(() => emitEvent(e, p));

beforeEach(() => {
  resetBridge();
  opened.length = 0;
});
afterEach(cleanup);

describe("update banner", () => {
  it("appears on a found update, installs once, and comes back usable after a failure", async () => {
    const store = createUpdateStore();
    const stop = store.start();
    const onError = vi.fn();
    const { container } = render(<UpdateBanner store={store} onError={onError} />);
    expect(container.textContent).toBe("");
    emit("korvane://update", { version: "1.4.0", notes: null });
    emit("korvane://update", { version: "1.5.0", notes: "x" });
    expect(container.textContent).toContain("Korvane 1.5.0 is available");
    let fail!: (e: string) => void;
    invoke.mockReturnValueOnce(new Promise((_, r) => (fail = r)));
    fireEvent.click(screen.getByText("Install & restart"));
    const busy = screen.getByText("Installing…") as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    fireEvent.click(busy);
    store.install(onError);
    expect(invoke).toHaveBeenCalledTimes(1);
    await act(async () => fail("No update to install."));
    expect(onError).toHaveBeenCalledWith("The update failed: No update to install.");
    expect((screen.getByText("Install & restart") as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByText("What's new"));
    expect(opened[0]).toMatch(/\/releases$/);
    // A later "nothing newer" keeps the banner.
    emit("korvane://update-none", "1.3.0");
    expect(container.textContent).toContain("Korvane 1.5.0 is available");
    stop();
    expect(listenerCount()).toBe(0);
  });
});

describe("about box", () => {
  it("opens on the menu's event, checks for updates, stars, and closes on Escape", async () => {
    const store = createUpdateStore();
    store.start();
    invoke.mockRejectedValue("offline");
    hostCall.mockRejectedValueOnce("no host").mockResolvedValue({ version: "1.3.0" });
    render(<AboutBox store={store} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    emit("korvane://about", null);
    const box = screen.getByRole("dialog", { name: "About Korvane" });
    expect(box.textContent).not.toContain("Version");
    emit("korvane://update-none", "1.3.0-beta.1+7");
    expect(box.textContent).toContain("Version 1.3.0-beta.1+7");
    expect(box.textContent).toContain(
      "Not affiliated with Anthropic. Claude and Claude Code are trademarks of Anthropic.",
    );
    fireEvent.click(screen.getByText("Check for Updates"));
    expect(box.textContent).toContain("Checking for updates…");
    await act(async () => {});
    // The outcome shows in the box, over which the page's toasts would be hidden.
    expect(box.textContent).toContain("Could not check for updates: offline");
    fireEvent.click(screen.getByText("Star"));
    await act(async () => {});
    expect(box.textContent).toContain("Could not open GitHub: offline");
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["update_check", "star_now"]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    emit("korvane://about", null);
    await act(async () => {});
    expect(screen.getByRole("dialog").textContent).toContain("Version 1.3.0");
    fireEvent.click(screen.getByLabelText("Close"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("loads on the menu's first call and opens then, not before", async () => {
    hostCall.mockResolvedValue({ version: "1.3.0" });
    render(<AboutOnCall store={createUpdateStore()} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    emit("korvane://about", null);
    const box = await screen.findByRole("dialog", { name: "About Korvane" });
    await act(async () => {});
    expect(box.textContent).toContain("Version 1.3.0");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    emit("korvane://about", null);
    expect(screen.getByRole("dialog", { name: "About Korvane" })).toBeTruthy();
  });
});
