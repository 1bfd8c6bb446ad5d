// The agent list as one flat run of items (project headers, group headers,
// rows), so that only the items in view need to be drawn, and what a drop of
// one item on another does to the order.
import type { AgentRow } from "../agents";
import {
  arrange,
  moveAgent,
  moveGroupTo,
  moveTop,
  orderKey,
  placeAgents,
  spaceKey,
  type AgentGroup,
  type OrderView,
  type SidebarNode,
  type SidebarOrder,
  type SidebarSpace,
} from "../order";

/** Where an item sits inside a project's box, for its rounded ends. */
export type Edge = "first" | "middle" | "last" | "only";

export type ListItem =
  | { kind: "space"; id: string; node: Extract<SidebarNode, { kind: "space" }>; edge: Edge }
  | { kind: "empty"; id: string; space: SidebarSpace; edge: Edge }
  | { kind: "group"; id: string; group: AgentGroup; space?: SidebarSpace; edge?: Edge }
  | { kind: "row"; id: string; row: AgentRow; group: AgentGroup; index: number; space?: SidebarSpace; edge?: Edge };

const SEP = "\u0002";
export const spaceItemId = (id: string) => `space${SEP}${id}`;
export const groupItemId = (slot: string) => `group${SEP}${slot}`;
export const rowItemId = (slot: string, index: number) => `row${SEP}${slot}${SEP}${index}`;

/** The items of the tree in display order; folded groups hide their rows, folded projects their groups. */
export function flatItems(tree: readonly SidebarNode[], folded: ReadonlySet<string>): ListItem[] {
  const out: ListItem[] = [];
  const groupItems = (g: AgentGroup, space?: SidebarSpace) => {
    out.push({ kind: "group", id: groupItemId(g.slot), group: g, space });
    if (folded.has(g.slot)) return;
    g.agents.forEach((row, index) =>
      out.push({ kind: "row", id: rowItemId(g.slot, index), row, group: g, index, space }),
    );
  };
  for (const n of tree) {
    if (n.kind === "group") {
      groupItems(n.group);
      continue;
    }
    const start = out.length;
    out.push({ kind: "space", id: spaceItemId(n.space.id), node: n, edge: "first" });
    if (!folded.has(spaceKey(n.space.id))) {
      if (n.groups.length) for (const g of n.groups) groupItems(g, n.space);
      else out.push({ kind: "empty", id: `empty${SEP}${n.space.id}`, space: n.space, edge: "last" });
    }
    const end = out.length - 1;
    for (let i = start; i <= end; i++)
      out[i].edge = start === end ? "only" : i === start ? "first" : i === end ? "last" : "middle";
  }
  return out;
}

type Change = (order: SidebarOrder, view: OrderView) => SidebarOrder;

interface Parsed {
  kind: "space" | "group" | "row";
  space?: string;
  group?: AgentGroup;
  index: number;
}

function parse(id: string, tree: readonly SidebarNode[]): Parsed | null {
  const [kind, key, index] = id.split(SEP);
  if (kind === "space")
    return tree.some((n) => n.kind === "space" && n.space.id === key) ? { kind, space: key, index: -1 } : null;
  if (kind !== "group" && kind !== "row") return null;
  const group = tree.flatMap((n) => (n.kind === "group" ? [n.group] : n.groups)).find((g) => g.slot === key);
  if (!group) return null;
  return { kind, group, space: group.space, index: kind === "row" ? Number(index) : -1 };
}

/** The project a drop points at ("" for the top level): a header means in, or out for the item's own project. */
function targetOf(a: Parsed, o: Parsed): string {
  if (o.kind === "space") return o.space === (a.space ?? "") ? "" : o.space!;
  return o.space ?? "";
}

/** The top-level key an item stands for: its project's key inside one, else its group's. */
const topKey = (p: Parsed) => (p.space ? spaceKey(p.space) : p.group!.key);

/**
 * What dropping the dragged item on the one under it changes, or null when
 * nothing. A group or a row dropped on its own project's header moves out to
 * the top level; on another project's header, or on an item inside another
 * project, it moves there; among its own neighbours it is reordered.
 */
export function dropChange(activeId: string, overId: string, tree: readonly SidebarNode[]): Change | null {
  if (activeId === overId) return null;
  const a = parse(activeId, tree);
  const o = parse(overId, tree);
  if (!a || !o) return null;
  if (a.kind === "space") {
    const from = spaceKey(a.space!);
    const to = topKey(o);
    return from === to ? null : (order, v) => moveTop(order, v.tree, from, to);
  }
  const own = a.space ?? "";
  const target = targetOf(a, o);
  const g = a.group!;
  if (a.kind === "group") {
    if (o.kind !== "space" && target === own) {
      const h = o.group!;
      if (h.slot === g.slot) return null;
      if (!own) return (order, v) => moveTop(order, v.tree, g.key, h.key);
      const node = tree.find((n) => n.kind === "space" && n.space.id === own);
      const keys = node && node.kind === "space" ? node.groups.map((x) => x.key) : [];
      const moved = keys.filter((k) => k !== g.key);
      moved.splice(keys.indexOf(h.key), 0, g.key);
      return (order) => arrange(order, own, moved);
    }
    return (order, v) => moveGroupTo(order, v.tree, g, target);
  }
  const row = g.agents[a.index];
  if (!row) return null;
  if (o.kind !== "space" && o.group!.slot === g.slot) {
    const to = o.kind === "row" ? o.index : 0;
    return to === a.index ? null : (order, v) => moveAgent(order, v.groups, g.slot, a.index, to);
  }
  if (o.kind !== "space" && target === own) return null;
  return (order) => placeAgents(order, g.key, [orderKey(row)], target);
}

/** The hint a project header shows while an item is over it. */
export function dropHint(activeId: string | null, overId: string | null, tree: readonly SidebarNode[], space: string) {
  if (!activeId || overId !== spaceItemId(space)) return null;
  const a = parse(activeId, tree);
  if (!a || a.kind === "space") return null;
  return a.space === space ? "Move out" : "Move here";
}

/** The project a pending drop moves the dragged group or row into, if any. */
export function dropInto(activeId: string, overId: string, tree: readonly SidebarNode[]): string | null {
  const a = parse(activeId, tree);
  const o = parse(overId, tree);
  if (!a || !o || a.kind === "space") return null;
  const target = targetOf(a, o);
  return target && target !== (a.space ?? "") ? target : null;
}

/** Whether the two items are neighbours of one list: rows of one slot, groups of one project, or top-level entries. */
export function sameList(activeId: string, overId: string, tree: readonly SidebarNode[]): boolean {
  const a = parse(activeId, tree);
  const o = parse(overId, tree);
  if (!a || !o) return false;
  if (a.kind === "row") return o.kind === "row" && o.group!.slot === a.group!.slot;
  const top = (p: Parsed) => p.kind === "space" || (p.kind === "group" && !p.space);
  if (a.kind === "space" || top(a)) return top(o);
  return o.kind === "group" && o.space === a.space;
}
