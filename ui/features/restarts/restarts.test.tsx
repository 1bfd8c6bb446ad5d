// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createRestartsStore, RestartBadge } from ".";

const invoke = vi.fn();
const handlers = new Set<(p: unknown) => void>();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../../shell/events", () => ({
  listen: (_: string, h: (p: unknown) => void) => {
    handlers.add(h);
    return () => handlers.delete(h);
  },
}));

beforeEach(() => {
  invoke.mockReset();
  handlers.clear();
});

describe("restarts store", () => {
  it("keeps an event that arrives before the load answers", async () => {
    let answer!: (ids: string[]) => void;
    invoke.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const store = createRestartsStore();
    const stop = store.start();
    handlers.forEach((h) => h(["new"]));
    answer(["old"]);
    await Promise.resolve();
    expect(store.get()).toEqual({ loaded: true, pending: ["new"] });
    stop();
    expect(handlers.size).toBe(0);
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
    act(() => handlers.forEach((h) => h(["a"])));
    fireEvent.click(screen.getByTitle("Cancel the restart"));
    expect(invoke).toHaveBeenLastCalledWith("agent_restart_cancel", { sessionId: "a" });
    await vi.waitFor(() => expect(onError).toHaveBeenCalledWith("Nothing to cancel."));
  });
});
