// The agent list: drawn item by item as it scrolls into view, and in the user's
// order draggable (agents, groups and projects) with the keyboard or the pointer.
import {
  closestCenter,
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
} from "@dnd-kit/core";
import { restrictToVerticalAxis } from "@dnd-kit/modifiers";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  verticalListSortingStrategy,
  type SortingStrategy,
} from "@dnd-kit/sortable";
import { defaultRangeExtractor, useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useState, type RefObject } from "react";
import { classNames, seriesColor, stripSharedPrefix } from "../../shell/format";
import type { OrderStore, SidebarNode } from "../order";
import { dropChange, dropInto, sameList, type ListItem } from "./items";
import type { ItemViews } from "./itemViews";
import { boxStyle, SortableItem } from "./SortableItem";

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

  const activeIndex = active ? items.findIndex((i) => i.id === active) : -1;
  const virtual = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => ESTIMATE[items[i].kind] + (items[i].edge === "last" || items[i].edge === "only" ? 8 : 0),
    getItemKey: (i) => items[i].id,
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
    if (!ordered || !selectedId) return;
    const i = items.findIndex((it) => it.kind === "row" && it.row.id === selectedId);
    if (i >= 0) virtual.scrollToIndex(i, { align: "auto" });
    // Only a new selection scrolls; a changed list leaves the scroll alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedId, ordered]);

  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  // Neighbours make room only among their own kind; over a project the others stay still.
  const shifting = !!active && !!over && sameList(active, over, tree);
  const strategy: SortingStrategy = (args) => (shifting ? verticalListSortingStrategy(args) : null);

  const onDragEnd = (e: DragEndEvent) => {
    setActive(null);
    setOver(null);
    const change = e.over ? dropChange(String(e.active.id), String(e.over.id), tree) : null;
    if (change) order.change(change);
  };

  const into = active && over ? dropInto(active, over, tree) : null;
  const activeItem = activeIndex >= 0 ? items[activeIndex] : undefined;

  const list = (
    <div ref={listTop} className="relative w-full" style={{ height: virtual.getTotalSize() }}>
      {virtual.getVirtualItems().map((vi) => {
        const item = items[vi.index];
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
                {ordered && item.kind !== "empty" ? (
                  <SortableItem
                    id={item.id}
                    label={label(item)}
                    disabled={item.kind === "space" && renamingSpace === item.node.space.id}
                  >
                    {itemView(item)}
                  </SortableItem>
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

  if (!ordered) return list;
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      modifiers={[restrictToVerticalAxis]}
      autoScroll={{ threshold: { x: 0, y: 0.15 }, acceleration: 8 }}
      onDragStart={(e) => setActive(String(e.active.id))}
      onDragOver={(e) => setOver(e.over ? String(e.over.id) : null)}
      onDragCancel={() => {
        setActive(null);
        setOver(null);
      }}
      onDragEnd={onDragEnd}
    >
      <SortableContext items={items.filter((i) => i.kind !== "empty").map((i) => i.id)} strategy={strategy}>
        {list}
      </SortableContext>
      <DragOverlay dropAnimation={{ duration: 180, easing: "cubic-bezier(0.2, 0.8, 0.2, 1)" }}>
        {activeItem ? (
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
        ) : null}
      </DragOverlay>
    </DndContext>
  );
}
