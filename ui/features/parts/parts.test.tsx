// @vitest-environment jsdom
import { fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import {
  codeSpans,
  hasCommand,
  InlineCode,
  Meter,
  NameEditor,
  nextEnabled,
  placeMenu,
  remoteState,
  useEscape,
} from ".";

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

describe("Escape for the topmost thing", () => {
  it("takes the key from what listens beneath while on, and leaves it to them while off", () => {
    const beneath = vi.fn();
    window.addEventListener("keydown", beneath);
    const close = vi.fn();
    const { rerender, unmount } = renderHook(({ on }) => useEscape(close, on), { initialProps: { on: true } });
    fireEvent.keyDown(window, { key: "Enter" });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(close).toHaveBeenCalledTimes(1);
    expect(beneath).toHaveBeenCalledTimes(1);
    rerender({ on: false });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(close).toHaveBeenCalledTimes(1);
    expect(beneath).toHaveBeenCalledTimes(2);
    unmount();
    window.removeEventListener("keydown", beneath);
  });
});

describe("dropdown menu", () => {
  const item = (id: string, disabled = false) => ({
    id,
    label: id,
    run: vi.fn(),
    ...(disabled ? { disabledReason: "Not running." } : {}),
  });

  it.each<[boolean[], number, 1 | -1, number]>([
    [[false, true, false], 0, 1, 2],
    [[false, true, false], 2, 1, 0],
    [[false, true, false], 0, -1, 2],
    [[true, true], -1, 1, -1],
  ])("from %j at %s step %s goes to %s", (disabled, from, step, want) =>
    expect(
      nextEnabled(
        disabled.map((d, i) => item(String(i), d)),
        from,
        step,
      ),
    ).toBe(want),
  );

  it("opens above its trigger at the bottom of the window", () => {
    const trigger = { left: 500, right: 530, top: 760, bottom: 790 } as DOMRect;
    expect(placeMenu(trigger, { width: 320, height: 200 }, { width: 1000, height: 800 }, "right")).toEqual({
      left: 210,
      top: 554,
    });
    expect(
      placeMenu(
        { ...trigger, top: 10, bottom: 40 } as DOMRect,
        { width: 320, height: 200 },
        { width: 1000, height: 800 },
        "left",
      ),
    ).toEqual({ left: 500, top: 46 });
  });

  it("runs the highlighted item on Enter, never a disabled one", async () => {
    const { DropdownMenu } = await import(".");
    const items = [item("off", true), item("on")];
    render(<DropdownMenu trigger={(toggle) => <button onClick={toggle}>open</button>} items={items} />);
    fireEvent.click(screen.getByText("open"));
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Enter" });
    expect(items[1].run).toHaveBeenCalled();
    expect(items[0].run).not.toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("tooltip layer", () => {
  it("switches between tips without disappearing, hides after a delay, and answers its tip id", async () => {
    vi.useFakeTimers();
    const { act } = await import("@testing-library/react");
    const { Tip, TooltipLayer } = await import(".");
    render(
      <TooltipLayer>
        <Tip content="first">
          <button>a</button>
        </Tip>
        <Tip content="second" id="rail-agent-2">
          <button>b</button>
        </Tip>
      </TooltipLayer>,
    );
    fireEvent.pointerEnter(screen.getByText("a").parentElement!);
    fireEvent.pointerLeave(screen.getByText("a").parentElement!);
    act(() => void vi.advanceTimersByTime(50));
    fireEvent.pointerEnter(screen.getByText("b").parentElement!);
    act(() => void vi.advanceTimersByTime(100));
    expect(screen.getByRole("tooltip").textContent).toBe("second");
    act(() => void window.dispatchEvent(new Event("korvane:tip-hide")));
    act(() => void vi.advanceTimersByTime(100));
    expect(screen.queryByRole("tooltip")).toBeNull();
    act(() => void window.dispatchEvent(new CustomEvent("korvane:tip", { detail: "rail-agent-2" })));
    expect(screen.getByRole("tooltip").textContent).toBe("second");
    vi.useRealTimers();
  });
});

describe("code in a prompt's title", () => {
  const code = (text: string) => ({ code: true, text });
  const plain = (text: string) => ({ code: false, text });
  it.each([
    ["explain `cache.ts` now", [plain("explain "), code("cache.ts"), plain(" now")]],
    ["`a` and `b`", [code("a"), plain(" and "), code("b")]],
    ["a lone ` stays", [plain("a lone ` stays")]],
    ["empty `` stays", [plain("empty `` stays")]],
    ["no `line\nbreak` inside", [plain("no `line\nbreak` inside")]],
    ["", []],
  ])("%j", (text, spans) => expect(codeSpans(text)).toEqual(spans));

  it("draws code without its marks, cut to the shown length", () => {
    const { container } = render(<InlineCode text="run `npm test` please" max={10} />);
    expect(container.textContent).toBe("run npm te");
    expect(container.querySelector("code")?.textContent).toBe("npm te");
  });
});
