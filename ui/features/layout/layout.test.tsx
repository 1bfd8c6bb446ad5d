// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  changeLayout,
  createLayoutStore,
  dragRatio,
  normaliseGridSplit,
  ops,
  parseFocusRequest,
  pruneSplit,
  showInSplit,
  SplitView,
  toggleTarget,
  ViewMenu,
  LAYOUT_PANES,
  type PaneSplit,
  type UiState,
} from ".";
import { LAYOUT_BOXES } from "./LayoutIcon";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
const emitPage = vi.fn(() => Promise.resolve());
vi.mock("../../shell/events", () => ({
  emitPage: (...a: unknown[]) => emitPage(...(a as [])),
  listen: () => () => {},
}));
beforeEach(() => invoke.mockReset().mockResolvedValue(null));

describe("layout record", () => {
  it.each<[number | undefined, -1 | 0 | 1, number]>([
    [1.6, 1, 1.6],
    [0.8, -1, 0.8],
    [1.3, 0, 1],
    [undefined, 1, 1.1],
    [1.1, 1, 1.2],
    [0.9, -1, 0.8],
  ])("text %s step %s gives %s", (from, step, want) =>
    expect(ops.stepText(step)({ textScale: from }).textScale).toBe(want),
  );

  it("focus mode restores what it hid and ends when a side is toggled by hand", () => {
    const on = ops.toggleFocus()({ leftCollapsed: true, rightCollapsed: false });
    expect(on).toMatchObject({ leftCollapsed: true, rightCollapsed: true });
    expect(ops.toggleFocus()(on)).toEqual({ leftCollapsed: true, rightCollapsed: false });
    expect(ops.toggleLeft()(on)).toEqual({ leftCollapsed: false, rightCollapsed: true });
  });

  it.each<[string, unknown, boolean]>([
    ["a fresh artifact request", { kind: "artifact", sessionId: "s", artifactId: "a", at: 95_000, version: 2 }, true],
    ["11 s old", { kind: "artifact", sessionId: "s", artifactId: "a", at: 89_000 }, false],
    ["same time as the last one", { kind: "artifact", sessionId: "s", artifactId: "a", at: 90_000 }, false],
    ["another kind", { kind: "turn", sessionId: "s", artifactId: "a", at: 95_000 }, false],
    ["empty artifact id", { kind: "artifact", sessionId: "s", artifactId: "", at: 95_000 }, false],
  ])("focus request: %s", (_, payload, ok) => {
    const got = parseFocusRequest(payload, 90_000, 100_000);
    expect(got !== null).toBe(ok);
    if (ok) expect(got).toEqual({ sessionId: "s", key: "s/a", at: 95_000, version: 2 });
  });

  it("applies a change made before the load on top of the stored record and saves once loaded", async () => {
    let answer!: (v: UiState) => void;
    invoke.mockImplementation((cmd: string) =>
      cmd === "ui_state_load" ? new Promise((r) => (answer = r)) : Promise.resolve(null),
    );
    const store = createLayoutStore();
    store.start();
    store.apply(ops.toggleLeft());
    expect(invoke).not.toHaveBeenCalledWith("ui_state_save", expect.anything());
    answer({ textScale: 1.3, onboarded: true, custom: 1 });
    await vi.waitFor(() => expect(store.get().loaded).toBe(true));
    const want = { leftCollapsed: true, rightCollapsed: false, textScale: 1.3, onboarded: true, custom: 1 };
    expect(store.get().state).toEqual(want);
    expect(invoke).toHaveBeenCalledWith("ui_state_save", { state: want });
    expect(emitPage).toHaveBeenLastCalledWith("korvane://view-choices", { densePanes: undefined, textScale: 1.3 });
    emitPage.mockClear();
    store.apply(ops.toggleRight());
    expect(emitPage).not.toHaveBeenCalled();
    store.apply(ops.toggleDensePanes());
    expect(emitPage).toHaveBeenCalledWith("korvane://view-choices", { densePanes: true, textScale: 1.3 });
  });
});

describe("split operations", () => {
  const four: PaneSplit = { layout: "4", panes: ["A", "B", "C", "D"], active: 3, ratios: [0.3, 0.5, 0.5, 0.5, 0.5] };
  it("changes layouts keeping panes, filling from candidates and remembering the last split", () => {
    const two = changeLayout(four, "2v", ["A", "B", "C", "D"]);
    expect(two).toEqual({ layout: "2v", panes: ["A", "B"], active: 1, last: "2v" });
    expect(changeLayout(two, "4", ["A", "E", "C"]).panes).toEqual(["A", "B", "E", "C"]);
    const gap = changeLayout({ layout: "2v", panes: ["A", null], active: 0 }, "3v", ["A", "B"]);
    expect(gap.panes).toEqual(["A", null, "B"]);
    const one = changeLayout({ ...two, last: "c122", layout: "c122" }, "1", []);
    expect(one.last).toBe("c122");
    expect(toggleTarget(one)).toBe("c122");
    expect(toggleTarget({ layout: "1", panes: [null], active: 0 })).toBe("2v");
    expect(changeLayout(four, "4", []).ratios).toEqual(four.ratios);
  });

  it("shows, prunes and repairs", () => {
    expect(showInSplit(four, "C")).toMatchObject({ active: 2, panes: four.panes });
    expect(showInSplit(four, "Z").panes).toEqual(["A", "B", "C", "Z"]);
    expect(pruneSplit(four, new Set(["A", "B", "C", "D"]))).toBe(four);
    expect(pruneSplit(four, new Set(["A", "C"])).panes).toEqual(["A", null, "C", null]);
    expect(normaliseGridSplit({ layout: "9x", panes: "x" })).toEqual({ layout: "2v", panes: [null, null], active: 0 });
    expect(normaliseGridSplit({ layout: "2h", panes: ["a", "b", "c"], active: 7, last: "4" })).toEqual({
      layout: "2h",
      panes: ["a", "b"],
      active: 1,
    });
  });

  it.each<[number, number, number]>([
    [2000, 1000, 0.8],
    [-5, 1000, 0.15],
    [333.33, 1000, 0.333],
  ])("divider at %s of %s gives %s", (offset, size, want) => expect(dragRatio(offset, size)).toBe(want));

  it("reports a divider drag once, on release, and evens out on double-click", () => {
    const onRatios = vi.fn();
    const { getAllByRole } = render(<SplitView layout="3v" pane={(i) => <span>{i}</span>} onRatios={onRatios} />);
    const first = getAllByRole("separator")[0];
    fireEvent.pointerDown(first, { pointerId: 1 });
    fireEvent.pointerMove(first, { clientX: 10 });
    fireEvent.pointerMove(first, { clientX: 20 });
    expect(onRatios).not.toHaveBeenCalled();
    fireEvent.pointerUp(first);
    expect(onRatios).toHaveBeenCalledTimes(1);
    fireEvent.doubleClick(first);
    expect(onRatios.mock.calls[1][0][0]).toBeCloseTo(1 / 3, 10);
  });
});

describe("view menu", () => {
  afterEach(cleanup);
  const open = (current: PaneSplit["layout"], toggle = vi.fn()) => {
    const onLayout = vi.fn();
    const view = render(
      <ViewMenu current={current} onLayout={onLayout} scale={1} onStep={() => {}} compact={{ on: false, toggle }} />,
    );
    fireEvent.click(view.getByRole("button", { name: "Layout and text size" }));
    return { ...view, onLayout };
  };

  it("draws each layout as a picture of its panes, named by its label", () => {
    const { getByRole, onLayout, container } = open("4");
    for (const code of Object.keys(LAYOUT_BOXES) as (keyof typeof LAYOUT_PANES)[])
      expect(container.querySelectorAll(`[data-layout-choice="${code}"] rect`).length, code).toBe(LAYOUT_PANES[code]);
    expect(getByRole("button", { name: "Three columns, the last one split" }).textContent).not.toContain("c112");
    expect(getByRole("button", { name: "Four in a grid" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(getByRole("button", { name: "Three columns, all split" }));
    expect(onLayout).toHaveBeenCalledWith("c222");
  });

  it("offers compact panes only when there is more than one pane", () => {
    const toggle = vi.fn();
    const one = open("1", toggle);
    expect((one.getByRole("switch") as HTMLInputElement).disabled).toBe(true);
    one.unmount();
    const two = open("2v", toggle);
    fireEvent.click(two.getByRole("switch"));
    expect(toggle).toHaveBeenCalled();
    expect(two.getByText("One line per pane, tabs as icons")).toBeTruthy();
  });
});
