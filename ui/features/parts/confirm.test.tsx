// @vitest-environment jsdom
import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";

describe("confirm dialog", () => {
  it("cannot be dismissed while its action runs, and closes when it ends", async () => {
    let finish!: () => void;
    const run = vi.fn(() => new Promise<void>((r) => (finish = r)));
    const onDone = vi.fn();
    render(
      <ConfirmDialog request={{ title: "Start api fresh?", body: "…", action: "Type /clear", run }} onDone={onDone} />,
    );
    fireEvent.click(screen.getByText("Type /clear"));
    expect(screen.getByText("Working…")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(screen.getByRole("alertdialog").parentElement!);
    expect(onDone).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(onDone).toHaveBeenCalledTimes(1);
  });
});
