// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { hasCommand, Meter, NameEditor, remoteState, shellQuote } from ".";

describe("shared page parts", () => {
  it("accepts every command without a list, and hides remote control then", () => {
    expect(hasCommand({ sessionId: "s", cwd: "/" }, "model")).toBe(true);
    expect(hasCommand({ sessionId: "s", cwd: "/", commands: ["compact"] }, "model")).toBe(false);
    expect(remoteState({ sessionId: "s", cwd: "/" })).toEqual({ kind: "hidden" });
    expect(remoteState({ sessionId: "s", cwd: "/", commands: ["remote-control"], remote: { clients: 2 } })).toEqual({
      kind: "connected",
      clients: 2,
    });
  });

  it.each<[string, string]>([
    ["/home/me/app", "/home/me/app"],
    ["/home/me/my app", "'/home/me/my app'"],
    ["/tmp/it's", "'/tmp/it'\\''s'"],
  ])("quotes %s", (path, want) => expect(shellQuote(path)).toBe(want));

  it.each<[number | undefined, string]>([
    [130, "100%"],
    [undefined, "0%"],
  ])("meter of %s is %s wide", (v, width) => {
    const { container } = render(<Meter value={v} />);
    expect((container.querySelector("span span") as HTMLElement).style.width).toBe(width);
  });

  it("counts only the first of save, cancel and blur", () => {
    const save = vi.fn();
    const cancel = vi.fn();
    render(<NameEditor value="old" save={save} cancel={cancel} />);
    const field = screen.getByLabelText("New name");
    fireEvent.change(field, { target: { value: "new" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    expect(save).toHaveBeenCalledWith("new");
    expect(cancel).not.toHaveBeenCalled();
  });
});
