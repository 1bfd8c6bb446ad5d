// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentRow } from "../agents";
import { makeRow } from "../agents/testing";
import type { MenuItem } from "../menus";
import type { OrderStore, SidebarNode } from "../order";
import { railEntries, SidebarRail, spaceTip } from "./SidebarRail";

const menus: MenuItem[][] = [];
vi.mock("../menus", () => ({ popupMenu: (items: MenuItem[]) => (menus.push(items), Promise.resolve()) }));

beforeEach(() => {
  menus.length = 0;
  localStorage.clear();
});
afterEach(cleanup);

const a = makeRow("a", "waiting");
const b = makeRow("b", "idle");
const c = makeRow("c", "working");
const group = (label: string, agents: AgentRow[]) => ({ key: `/w/${label}`, label, agents, slot: `/w/${label}` });
const space = { id: "sp1", name: "Acme", color: "#1258ff", members: [] };
const TREE: SidebarNode[] = [
  { kind: "space", space, groups: [group("api", [a]), group("web", [b])] },
  { kind: "space", space: { ...space, id: "empty", name: "Empty" }, groups: [] },
  { kind: "group", group: group("docs", [c]) },
];

const show = (extra: Partial<Parameters<typeof SidebarRail>[0]> = {}) => {
  const props = {
    tree: TREE,
    recent: [c, a, b],
    sort: "order" as const,
    view: null,
    numbers: new Map([
      ["a", 1],
      ["b", 2],
      ["c", 3],
    ]),
    scheduled: 0,
    order: { change: vi.fn() } as unknown as OrderStore,
    onSelect: vi.fn(),
    onFloatView: vi.fn(),
    onCollapse: vi.fn(),
    onShortcuts: vi.fn(),
    onClearEnded: vi.fn(),
    agentMenu: (r: AgentRow) => [{ id: `agent:close:${r.id}`, text: "Close", action: () => {} }],
    ...extra,
  };
  render(<SidebarRail {...props} />);
  return props;
};

// The first render loads the icon set: slow on a busy machine.
describe("sidebar rail", { timeout: 20_000 }, () => {
  it("lists projects and groups, leaving out empty projects; recent mode is one group", () => {
    expect(railEntries("order", TREE, []).map((e) => e.key)).toEqual(["space:sp1", "/w/docs"]);
    expect(railEntries("recent", TREE, [c, a]).map((e) => [e.key, e.agents.map((x) => x.id)])).toEqual([
      ["recent", ["c", "a"]],
    ]);
  });

  it("folds a project behind its logo, with an amber dot for an agent that needs you", () => {
    show();
    const logo = screen.getByRole("button", { name: spaceTip("Acme", 2, false) });
    expect(screen.getByRole("button", { name: "a" })).toBeTruthy();
    fireEvent.click(logo);
    expect(screen.queryByRole("button", { name: "a" })).toBeNull();
    expect(
      screen.getByRole("button", { name: "Acme · show its 2 agents" }).querySelector(".bg-amber-500"),
    ).toBeTruthy();
    expect(JSON.parse(localStorage.getItem("korvane.sidebar.folded")!)).toEqual(["space:sp1"]);
  });

  it("right-clicks: an agent's menu with Reset Order, a view's own window, the background's menu", () => {
    const p = show({ scheduled: 2 });
    fireEvent.contextMenu(screen.getByRole("button", { name: "c" }));
    expect(menus[0].map((m) => ("separator" in m ? "-" : m.text))).toEqual(["Close", "-", "Reset Order"]);
    fireEvent.contextMenu(screen.getByRole("button", { name: "Costs" }));
    const float = menus[1][0] as Extract<MenuItem, { id: string }>;
    expect([float.id, float.text]).toEqual(["rail:float:costs", "Open Costs in Its Own Window"]);
    void float.action();
    expect(p.onFloatView).toHaveBeenCalledWith("costs");
    fireEvent.contextMenu(document.querySelector("[data-rail-agents]")!);
    expect(menus[2].map((m) => ("separator" in m ? "-" : m.text))).toEqual(["Clear Ended Sessions…", "Reset Order"]);
    expect(document.querySelector("[data-scheduled-dot]")?.getAttribute("title")).toBe("2 scheduled");
  });
});
