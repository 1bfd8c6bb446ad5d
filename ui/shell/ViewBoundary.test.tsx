// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ViewBoundary } from "./ViewBoundary";

const invoke = vi.fn(() => Promise.resolve(null));
vi.mock("./bridge", () => ({ invoke: (...a: unknown[]) => invoke(...(a as [])) }));

afterEach(cleanup);

let broken = true;
let mounts = 0;
function Fragile({ label }: { label: string }) {
  useState(() => ++mounts);
  if (broken) throw new Error("the view broke");
  return <p>{label}</p>;
}

describe("view boundary", () => {
  it("keeps a failing view's fault inside it, logs it, and draws it again on Reload or for another view", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    broken = true;
    const tree = (resetKey: string, label: string) => (
      <>
        <nav>sidebar</nav>
        <ViewBoundary name="The Conversation tab" resetKey={resetKey}>
          <Fragile label={label} />
        </ViewBoundary>
      </>
    );
    const { rerender } = render(tree("a", "turns"));
    expect(screen.getByText("sidebar")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("The Conversation tab failed");
    expect(screen.getByRole("alert").textContent).toContain("the view broke");
    expect(invoke).toHaveBeenCalledWith("frontend_log", {
      level: "error",
      message: expect.stringMatching(/^The Conversation tab failed: the view broke/),
    });

    broken = false;
    fireEvent.click(screen.getByText("Reload"));
    expect(screen.getByText("turns")).toBeTruthy();

    // A new key keeps a working view mounted, and starts a failed one over.
    const before = mounts;
    rerender(tree("b", "other"));
    expect(mounts).toBe(before);
    broken = true;
    rerender(tree("b", "again"));
    expect(screen.getByRole("alert")).toBeTruthy();
    broken = false;
    rerender(tree("c", "fresh"));
    expect(screen.getByText("fresh")).toBeTruthy();
  });
});
