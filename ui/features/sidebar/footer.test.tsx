// @vitest-environment jsdom
import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { renderQuietFooter } from "./footerTesting";

vi.mock("../../shell/commands", () => ({ invoke: () => Promise.resolve(true) }));

describe("sidebar footer panel", () => {
  it("stays when the pointer comes back within 250 ms and goes after", () => {
    vi.useFakeTimers();
    const { container } = renderQuietFooter();
    const footer = container.querySelector("footer")!;
    const panel = () => container.querySelector("[data-footer-panel]");
    fireEvent.pointerEnter(footer);
    fireEvent.pointerLeave(footer);
    act(() => void vi.advanceTimersByTime(200));
    fireEvent.pointerEnter(footer);
    act(() => void vi.advanceTimersByTime(300));
    expect(panel()).not.toBeNull();
    fireEvent.pointerLeave(footer);
    act(() => void vi.advanceTimersByTime(260));
    expect(panel()).toBeNull();
    vi.useRealTimers();
  });
});
