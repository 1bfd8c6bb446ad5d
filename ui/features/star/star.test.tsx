// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createStarStore, StarInvite, useStarFeed, type FeedInput } from ".";
import { renderQuietFooter } from "../sidebar/footerTesting";
import { duration, inviteTitle, lidStep, modeNote, QUIET_AFTER_TOUR, sampleFor, statusMoments } from "./rules";
import { emit, invoke, resetBridge } from "../../shell/testBridge";

vi.mock("../../shell/commands", () => import("../../shell/testBridge").then((m) => m.commandsModule));
vi.mock("../../shell/events", () => import("../../shell/testBridge").then((m) => m.eventsModule));

beforeEach(() => {
  resetBridge();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("star rules", () => {
  it("words durations, titles and mode notes", () => {
    expect([47, 89, 90, 149, 150].map(duration)).toEqual(["47 min", "89 min", "2 h", "2 h", "3 h"]);
    expect(inviteTitle({ reason: "underway", minutes: 47 })).toBe("Your agents worked 47 min with the lid closed");
    expect(inviteTitle({ reason: "answered", minutes: null })).toBe("No agent left waiting");
    expect(inviteTitle({ reason: "other", minutes: null })).toBe("Your first agent is on the bridge");
    expect(modeNote({ mode: "gh", login: null })).toBe("Stars with your GitHub CLI account. Nothing else is shared.");
    expect(modeNote({ mode: "gh", login: "ada" }, true)).toBe("Stars with your GitHub CLI account (@ada).");
    expect(modeNote({ mode: "web", login: null })).toBe("Opens Korvane on GitHub in your browser.");
    expect(sampleFor("star:underway:x")).toEqual({ reason: "underway", minutes: 47, mode: "gh", login: "octocat" });
    expect(sampleFor("star").reason).toBe("turn");
  });

  it("finds turns and answers, skipping unplugged rows and new rows", () => {
    const seen = new Map([
      ["a", "working"],
      ["b", "waiting"],
      ["c", "working"],
    ]);
    const moments = statusMoments(seen, [
      { id: "a", status: "idle" },
      { id: "b", status: "working" },
      { id: "c", status: "idle", unplugged: { via: "x" } },
      { id: "d", status: "idle" },
    ]);
    expect(moments).toEqual([{ kind: "turn" }, { kind: "answered" }]);
    expect(seen.get("d")).toBe("idle");
  });

  it("times the lid moment only while Underway works with the lid closed", () => {
    const closed = { lidClosed: true, mode: "underway", working: 1 };
    expect(lidStep(null, { ...closed, working: 0 }, 0)).toEqual({ at: null });
    expect(lidStep(null, closed, 1000)).toEqual({ at: 1000 });
    expect(lidStep(1000, { ...closed, mode: "standby" }, 5000)).toEqual({ at: 1000 });
    expect(lidStep(1000, { ...closed, lidClosed: false }, 1000 + 15 * 60_000 + 59_999)).toEqual({
      at: null,
      moment: { kind: "underway", minutes: 15 },
    });
  });
});

const prompt = { reason: "turn", minutes: null, mode: "gh", login: "ada" };

describe("star store and feed", () => {
  it("keeps the first invitation, follows starring, and shows a pending one only at a quiet moment", async () => {
    vi.useFakeTimers();
    invoke.mockImplementation((cmd: string, a?: { event: { kind: string } }) => {
      if (cmd === "star_done") return Promise.resolve(false);
      return Promise.resolve(a?.event.kind === "answered" ? { ...prompt, reason: "answered" } : prompt);
    });
    const store = createStarStore();
    store.start();
    await act(async () => {});
    expect(store.get().done).toBe(false);
    const hasFocus = vi.spyOn(document, "hasFocus").mockReturnValue(true);
    const input = (rows: FeedInput["rows"], tour = false): FeedInput => ({
      rows,
      underway: null,
      off: tour,
      tourOpen: tour,
    });
    const { rerender } = renderHook((p: FeedInput) => useStarFeed(store, p), {
      initialProps: input([
        { id: "a", status: "working" },
        { id: "b", status: "waiting" },
      ]),
    });
    expect(invoke).toHaveBeenCalledTimes(1);
    // While the tour is open a change is recorded and never sent later.
    rerender(
      input(
        [
          { id: "a", status: "idle" },
          { id: "b", status: "working" },
        ],
        true,
      ),
    );
    rerender(
      input(
        [
          { id: "a", status: "working" },
          { id: "b", status: "working" },
        ],
        false,
      ),
    );
    expect(invoke).toHaveBeenCalledTimes(1);
    rerender(
      input([
        { id: "a", status: "idle" },
        { id: "b", status: "waiting" },
      ]),
    );
    rerender(
      input([
        { id: "a", status: "idle" },
        { id: "b", status: "working" },
      ]),
    );
    await act(async () => {});
    expect(invoke.mock.calls.slice(1).map((c) => c[1].event.kind)).toEqual(["turn", "answered"]);
    expect(store.get().pending?.reason).toBe("turn");
    // Quiet as it is, the first minutes after the tour closed show nothing.
    await act(async () => vi.advanceTimersByTime(QUIET_AFTER_TOUR - 3000));
    expect(store.get().shown).toBeNull();

    rerender(
      input([
        { id: "a", status: "waiting" },
        { id: "b", status: "working" },
      ]),
    );
    await act(async () => vi.advanceTimersByTime(6000));
    expect(store.get().shown).toBeNull();
    rerender(
      input([
        { id: "a", status: "idle" },
        { id: "b", status: "working" },
      ]),
    );
    fireEvent.keyDown(window, { key: "x" });
    await act(async () => vi.advanceTimersByTime(4500));
    expect(store.get().shown).toBeNull();
    await act(async () => vi.advanceTimersByTime(1500));
    expect(store.get().shown?.reason).toBe("turn");
    emit(null, "starred");
    expect(store.get().done).toBe(true);
    hasFocus.mockRestore();
  });
});

describe("invitation dialog", () => {
  const show = () => {
    const store = createStarStore();
    store.showSample(prompt);
    render(<StarInvite store={store} />);
    return store;
  };

  it("stars, thanks, and closes after 2.2 s without counting a dismissal", async () => {
    vi.useFakeTimers();
    let answer!: (o: string) => void;
    invoke.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const store = show();
    const dialog = screen.getByRole("complementary", { name: "Your first agent is on the bridge" });
    expect(document.activeElement?.textContent).toContain("Star on GitHub");
    fireEvent.click(screen.getByText("Star on GitHub"));
    expect(screen.getByText("Starring…")).toBeTruthy();
    expect(screen.queryByText("Not now")).toBeNull();
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(store.get().shown).not.toBeNull();
    await act(async () => answer("starred"));
    expect(screen.getByText("Starred, thank you!")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(2199));
    expect(store.get().shown).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(store.get().shown).toBeNull();
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["star_now"]);
  });

  it("counts a dismissal on Escape while idle and goes back to idle, saying why, after a failed starring", async () => {
    invoke.mockRejectedValueOnce("Operation not supported").mockResolvedValue(null);
    const store = show();
    fireEvent.click(screen.getByText("Star on GitHub"));
    await act(async () => {});
    expect(screen.getByText("Not now")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("Could not open GitHub: Operation not supported");
    fireEvent.keyDown(screen.getByRole("complementary"), { key: "Escape" });
    expect(invoke).toHaveBeenLastCalledWith("star_dismiss");
    expect(store.get().shown).toBeNull();
  });
});

describe("sidebar footer star buttons", () => {
  it("show once star_done answers false, invoke star_now, and go on korvane://starred", async () => {
    invoke.mockImplementation((cmd: string) => Promise.resolve(cmd === "star_done" ? false : "opened"));
    const { container } = renderQuietFooter();
    expect(screen.queryByRole("button", { name: "Star on GitHub" })).toBeNull();
    await act(async () => {});
    const compact = screen.getByRole("button", { name: "Star on GitHub" });
    expect(compact.getAttribute("title")).toBe("Star Korvane on GitHub");
    fireEvent.focus(container.querySelector("footer")!);
    const expanded = screen.getByRole("button", { name: "Star" });
    expect(expanded.getAttribute("title")).toBe("Star Korvane on GitHub");
    fireEvent.click(expanded);
    fireEvent.click(compact);
    expect(invoke.mock.calls.filter((c) => c[0] === "star_now")).toHaveLength(2);
    act(() => emit(null, "opened"));
    expect(screen.queryByRole("button", { name: "Star on GitHub" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Star" })).toBeNull();
  });
});
