// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createRestartsStore, RestartBadge } from ".";
import { emit, invoke, listenerCount, resetBridge } from "../../shell/testBridge";

vi.mock("../../shell/commands", () => import("../../shell/testBridge").then((m) => m.commandsModule));
vi.mock("../../shell/events", () => import("../../shell/testBridge").then((m) => m.eventsModule));

beforeEach(() => {
  resetBridge();
});

describe("restarts store", () => {
  it("keeps an event that arrives before the load answers", async () => {
    let answer!: (ids: string[]) => void;
    invoke.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const store = createRestartsStore();
    const stop = store.start();
    emit(null, ["new"]);
    answer(["old"]);
    await Promise.resolve();
    expect(store.get()).toEqual({ loaded: true, pending: ["new"] });
    stop();
    expect(listenerCount()).toBe(0);
  });

  it("marks loaded on a failed load and shows the cancel badge only for pending agents", async () => {
    invoke.mockRejectedValueOnce("no").mockRejectedValueOnce("Nothing to cancel.");
    const store = createRestartsStore();
    store.start();
    await Promise.resolve();
    await Promise.resolve();
    expect(store.get().loaded).toBe(true);
    const onError = vi.fn();
    render(<RestartBadge store={store} sessionId="a" onError={onError} />);
    expect(screen.queryByText(/restarts after/)).toBeNull();
    act(() => emit(null, ["a"]));
    fireEvent.click(screen.getByTitle("Cancel the restart"));
    expect(invoke).toHaveBeenLastCalledWith("agent_restart_cancel", { sessionId: "a" });
    await vi.waitFor(() => expect(onError).toHaveBeenCalledWith("Nothing to cancel."));
  });
});
