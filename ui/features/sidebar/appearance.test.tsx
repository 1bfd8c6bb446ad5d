// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SPACE_COLORS } from "../order";
import { AppearancePopover, SpaceLogo } from "./Appearance";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

beforeEach(() => invoke.mockReset());
afterEach(cleanup);

const space = { id: "s1", name: "Web", color: "#0ea5e9", members: [] };
const open = (icon?: string) => {
  const onChange = vi.fn();
  const onClose = vi.fn();
  const anchor = createRef<HTMLElement>();
  render(
    <div>
      <button type="button">outside</button>
      <AppearancePopover space={{ ...space, icon }} anchor={anchor} onChange={onChange} onClose={onClose} />
    </div>,
  );
  return { onChange, onClose };
};

describe("project colour and logo", () => {
  it("offers the 17 colours and any colour; a swatch sets the colour", () => {
    const { onChange } = open();
    expect(screen.getAllByRole("button", { name: /^Color #/ })).toHaveLength(SPACE_COLORS.length);
    fireEvent.click(screen.getByRole("button", { name: "Color #f43f5e" }));
    expect(onChange).toHaveBeenCalledWith({ color: "#f43f5e" });
    fireEvent.change(screen.getByLabelText("Any color"), { target: { value: "#123456" } });
    expect(onChange).toHaveBeenCalledWith({ color: "#123456" });
  });

  it("Use stores the site's icon and clears the field; a failure shows its text and keeps the logo", async () => {
    invoke.mockResolvedValueOnce("data:image/png;base64,AA").mockRejectedValueOnce("Could not reach example.org");
    const { onChange } = open();
    const field = screen.getByPlaceholderText("example.com");
    const use = screen.getByRole("button", { name: "Use" }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "  " } });
    expect(use.disabled).toBe(true);
    fireEvent.change(field, { target: { value: " example.com " } });
    expect(use.disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Use" }));
    await waitFor(() => expect(onChange).toHaveBeenCalledWith({ icon: "data:image/png;base64,AA" }));
    expect(invoke).toHaveBeenCalledWith("fetch_favicon", { url: "example.com" });
    expect((field as HTMLInputElement).value).toBe("");
    fireEvent.change(field, { target: { value: "example.org" } });
    fireEvent.click(screen.getByRole("button", { name: "Use" }));
    await screen.findByText("Could not reach example.org");
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it("Remove drops the logo; Escape and a press outside close it", () => {
    const { onChange, onClose } = open("data:image/png;base64,AA");
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(onChange).toHaveBeenCalledWith({ icon: null });
    fireEvent.pointerDown(screen.getByRole("button", { name: "Use" }));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.pointerDown(screen.getByRole("button", { name: "outside" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it.each<[string, string | undefined, string]>([
    ["web", undefined, "W"],
    ["  ", undefined, "·"],
  ])("logo of %j is its first letter", (name, icon, letter) => {
    render(<SpaceLogo space={{ ...space, name, icon }} />);
    expect(screen.getByText(letter)).toBeTruthy();
  });
});
