// @vitest-environment jsdom
import { act, render } from "@testing-library/react";
import { useEffect } from "react";
import { describe, expect, it, vi } from "vitest";
import { createStore, useStore } from "./store";

const listeners = new Map<string, Set<(p: unknown) => void>>();
vi.mock("./bridge", () => ({
  listen: (name: string, h: (p: unknown) => void) => {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name)!.add(h);
    return () => listeners.get(name)!.delete(h);
  },
}));
const fire = (name: string, p: unknown) => listeners.get(name)?.forEach((h) => h(p));

describe("store", () => {
  it("notifies on change only and renders the selected part", () => {
    const store = createStore({ n: 1, label: "a" });
    const seen = vi.fn();
    store.subscribe(seen);
    store.set((s) => s);
    expect(seen).not.toHaveBeenCalled();
    function View() {
      return <span>{useStore(store, (s) => s.label)}</span>;
    }
    const { container } = render(<View />);
    act(() => store.set({ n: 2, label: "b" }));
    expect(container.textContent).toBe("b");
    expect(seen).toHaveBeenCalledTimes(1);
  });
});

describe("useEvent", () => {
  it("hears an event fired by the first load's effect and stops on unmount", async () => {
    const { useEvent } = await import("./useEvent");
    const got: unknown[] = [];
    function View() {
      useEvent("korvane://restarts", (p) => got.push(p));
      // A load answered at once, before any later effect could subscribe.
      useEffect(() => fire("korvane://restarts", ["early"]), []);
      return null;
    }
    const { unmount } = render(<View />);
    expect(got).toEqual([["early"]]);
    unmount();
    fire("korvane://restarts", ["late"]);
    expect(got).toEqual([["early"]]);
    expect(listeners.get("korvane://restarts")?.size).toBe(0);
  });
});
