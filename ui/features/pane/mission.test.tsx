// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { makeRow } from "../agents/testing";

const invoke = vi.fn().mockResolvedValue(null);
const handlers = new Map<string, (payload: unknown) => void>();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../../shell/events", () => ({
  listen: (name: string, h: (payload: unknown) => void) => {
    handlers.set(name, h);
    return () => handlers.delete(name);
  },
}));
vi.mock("../../shell/bridge", () => ({ windowLabel: () => "main" }));

const { useMissionControl, MISSION_TIMEOUT_MS } = await import("./mission");
const { NameCard } = await import("./NameCard");

function Pane({ id }: { id: string }) {
  const on = useMissionControl();
  return on ? <NameCard agent={makeRow(id, "waiting", { project: "atlas", name: `${id} agent` })} /> : null;
}

afterEach(cleanup);

describe("the window overview's name cards", () => {
  it("follow the core's word, ignore the opening gesture, end on input or after five minutes", () => {
    vi.useFakeTimers();
    render(
      <>
        <Pane id="a" />
        <Pane id="b" />
      </>,
    );
    const hear = (payload: unknown) => act(() => handlers.get("korvane://mission-control")!(payload));
    const press = () => act(() => void window.dispatchEvent(new Event("pointerdown")));

    hear({ any: "payload" });
    expect(screen.getAllByText("Needs you")).toHaveLength(2);
    expect(screen.getByText("a agent")).toBeTruthy();
    expect(invoke).toHaveBeenCalledWith("mission_log", { message: "main heard true (hidden false, views 2)" });

    // The gesture that opened the overview does not close the cards.
    press();
    expect(screen.queryAllByText("Needs you")).toHaveLength(2);
    act(() => void vi.advanceTimersByTime(400));
    press();
    expect(screen.queryAllByText("Needs you")).toHaveLength(0);
    expect(invoke).toHaveBeenCalledWith("mission_dismiss");

    hear(true);
    hear(false);
    expect(screen.queryAllByText("Needs you")).toHaveLength(0);

    hear(true);
    act(() => void vi.advanceTimersByTime(MISSION_TIMEOUT_MS));
    expect(screen.queryAllByText("Needs you")).toHaveLength(0);

    // The developer's preview is not ended by input, only by its timer.
    act(() => void window.dispatchEvent(new CustomEvent("korvane:tip", { detail: "mission" })));
    act(() => void vi.advanceTimersByTime(1000));
    press();
    expect(screen.getAllByText("Needs you")).toHaveLength(2);
    act(() => void vi.advanceTimersByTime(MISSION_TIMEOUT_MS));
    expect(screen.queryAllByText("Needs you")).toHaveLength(0);
    vi.useRealTimers();
  });
});
