// The agent list: drawn item by item as it scrolls into view, and in the user's
// order draggable (agents, groups and projects) with the keyboard or the pointer.
// The ordered list draws its items once the drag code has come (it is asked for
// at the list's first draw, long before the first answer can bring rows):
// drawing them before would mount every row twice.
import { defaultRangeExtractor, useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useState, type RefObject } from "react";
import { classNames, seriesColor, stripSharedPrefix } from "../../shell/format";
import type { OrderStore, SidebarNode } from "../order";
import { dropChange, dropInto, sameList, type ListItem } from "./items";
import type { ItemViews } from "./itemViews";
import { boxStyle } from "./box";

type Sortable = typeof import("./Sortable");
// The drag code: asked for once, at the list's first draw, so that it comes
// with the first answer rather than after it (null if it failed to load).
let sortable: Sortable | null | undefined;
let sortableLoad: Promise<Sortable | null> | undefined;
function loadSortable(): Promise<Sortable | null> {
  sortableLoad ??= import("./Sortable").then(
    (m) => (sortable = m),
    () => (sortable = null),
  );
  return sortableLoad;
}

/** The drag code once it has come; undefined while it comes. */
function useSortableKit(): Sortable | null | undefined {
  if (sortable === undefined) void loadSortable();
  const [kit, setKit] = useState(sortable);
  useEffect(() => {
    let live = true;
    if (kit === undefined) void loadSortable().then((m) => live && setKit(m));
    return () => {
      live = false;
    };
  }, [kit]);
  return kit;
}

const ESTIMATE: Record<ListItem["kind"], number> = { space: 36, empty: 44, group: 30, row: 52 };
// Items drawn beyond the visible ones: enough for keyboard drags and short lists whole.
const OVERSCAN = 20;

interface Props {
  items: ListItem[];
  tree: SidebarNode[];
  order: OrderStore;
  ordered: boolean;
  folded: ReadonlySet<string>;
  selectedId: string | undefined;
  renamingSpace: string | null;
  views: ItemViews;
  scroller: RefObject<HTMLDivElement | null>;
  listTop: RefObject<HTMLDivElement | null>;
}

const label = (item: ListItem) =>
  item.kind === "space"
    ? `${item.node.space.name} project. Press space to reorder.`
    : item.kind === "group"
      ? `${stripSharedPrefix(item.group.label)} project. Press space to reorder.`
      : undefined;

export function AgentList({
  items,
  tree,
  order,
  ordered,
  folded,
  selectedId,
  renamingSpace,
  views,
  scroller,
  listTop,
}: Props) {
  const [active, setActive] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const drag = { active, over };
  const itemView = (item: ListItem) => views.itemView(item, drag);

  const kit = useSortableKit();
  const drawn = ordered && kit === undefined ? NONE : items;
  const activeIndex = active ? items.findIndex((i) => i.id === active) : -1;
  const virtual = useVirtualizer({
    count: drawn.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => ESTIMATE[drawn[i].kind] + (drawn[i].edge === "last" || drawn[i].edge === "only" ? 8 : 0),
    getItemKey: (i) => drawn[i].id,
    overscan: OVERSCAN,
    scrollMargin: listTop.current?.offsetTop ?? 0,
    // The dragged item stays drawn while the list scrolls under it.
    rangeExtractor: (range) => {
      const shown = defaultRangeExtractor(range);
      if (activeIndex >= 0 && !shown.includes(activeIndex)) shown.push(activeIndex);
      return shown.sort((a, b) => a - b);
    },
  });

  // A row that becomes the selection in "order" mode scrolls itself into view.
  useEffect(() => {
    if (!ordered || !selectedId || kit === undefined) return;
    const i = items.findIndex((it) => it.kind === "row" && it.row.id === selectedId);
    if (i >= 0) virtual.scrollToIndex(i, { align: "auto" });
    // Only a new selection scrolls; a changed list leaves the scroll alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedId, ordered]);

  // Neighbours make room only among their own kind; over a project the others stay still.
  const shifting = !!active && !!over && sameList(active, over, tree);

  const onDragEnd = (id: string, target: string | null) => {
    setActive(null);
    setOver(null);
    const change = target ? dropChange(id, target, tree) : null;
    if (change) order.change(change);
  };

  const into = active && over ? dropInto(active, over, tree) : null;
  const activeItem = activeIndex >= 0 ? items[activeIndex] : undefined;

  const list = (
    <div ref={listTop} className="relative w-full" style={{ height: virtual.getTotalSize() }}>
      {virtual.getVirtualItems().map((vi) => {
        const item = drawn[vi.index];
        const space = item.kind === "space" ? item.node.space : item.kind === "empty" ? item.space : item.space;
        const inGroup = item.kind === "row" && ordered ? item.group : item.kind === "group" ? item.group : undefined;
        const groupOpen = inGroup && !folded.has(inGroup.slot) && inGroup.agents.length > 0;
        return (
          <div
            key={vi.key}
            data-index={vi.index}
            ref={virtual.measureElement}
            className="absolute left-0 w-full"
            style={{ top: vi.start - virtual.options.scrollMargin }}
          >
            <div style={space && item.edge ? boxStyle(space.color, item.edge, into === space.id) : undefined}>
              <div
                className={classNames(inGroup && "border-l-2 pl-1", item.kind === "group" && "mt-0.5")}
                style={
                  inGroup
                    ? {
                        borderColor: groupOpen
                          ? `color-mix(in srgb, ${seriesColor(inGroup.label)} 45%, transparent)`
                          : "transparent",
                      }
                    : undefined
                }
              >
                {ordered && item.kind !== "empty" && kit ? (
                  <kit.SortableItem
                    id={item.id}
                    label={label(item)}
                    disabled={item.kind === "space" && renamingSpace === item.node.space.id}
                  >
                    {itemView(item)}
                  </kit.SortableItem>
                ) : (
                  itemView(item)
                )}
              </div>
            </div>
          </div>
        );
      })}
    </div>
  );

  if (!ordered || !kit) return list;
  return (
    <kit.SortableArea
      ids={items.filter((i) => i.kind !== "empty").map((i) => i.id)}
      shifting={shifting}
      onStart={setActive}
      onOver={setOver}
      onCancel={() => {
        setActive(null);
        setOver(null);
      }}
      onEnd={onDragEnd}
      overlay={
        activeItem ? (
          <div className="rounded-md bg-canvas shadow-lg ring-1 ring-line">
            {itemView(activeItem)}
            {activeItem.kind === "group" &&
              !folded.has(activeItem.group.slot) &&
              activeItem.group.agents.map((r, index) => (
                <div key={r.id} className="pl-1">
                  {views.rowView({ kind: "row", id: r.id, row: r, group: activeItem.group, index })}
                </div>
              ))}
          </div>
        ) : null
      }
    >
      {list}
    </kit.SortableArea>
  );
}

const NONE: ListItem[] = [];
