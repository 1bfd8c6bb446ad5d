// The inspector's block order and fold state.
import { reorderSubset } from "../order";

export interface BlockInfo {
  id: string;
  defaultCollapsed?: boolean;
}

export function displayOrder<B extends BlockInfo>(blocks: readonly B[], order: readonly string[] = []): B[] {
  const at = (id: string) => {
    const i = order.indexOf(id);
    return i < 0 ? Number.MAX_SAFE_INTEGER : i;
  };
  return blocks
    .map((b, i) => ({ b, i }))
    .sort((x, y) => at(x.b.id) - at(y.b.id) || x.i - y.i)
    .map((x) => x.b);
}

export function isFolded(block: BlockInfo, collapsed: Readonly<Record<string, boolean>> = {}): boolean {
  const v = collapsed[block.id];
  return v === undefined ? !!block.defaultCollapsed : v;
}

/** The order stored after dropping `moved` onto `target`. */
export function droppedOrder(
  stored: readonly string[],
  displayed: readonly string[],
  moved: string,
  target: string,
): string[] {
  const list = displayed.filter((id) => id !== moved);
  list.splice(displayed.indexOf(target), 0, moved);
  const base = [...stored, ...displayed.filter((id) => !stored.includes(id))];
  return reorderSubset(base, list);
}
