// The agent list: drawn item by item as it scrolls into view, and in the user's
// order draggable (agents, groups and projects) with the keyboard or the pointer.
// The list draws its items once its drawing code (and in the user's order the
// drag code) has come; both are asked for at the list's first draw, long before
// the first answer can bring rows: drawing them before would mount every row twice.
import { useState, type RefObject } from "react";
import { classNames, seriesColor, stripSharedPrefix } from "../../shell/format";
import { lazyModule } from "../../shell/lazyView";
import type { OrderStore, SidebarNode } from "../order";
import { dropChange, dropInto, sameList, type ListItem } from "./items";
import type { ItemViews } from "./itemViews";
import { boxStyle } from "./box";

// The drag code and the list's drawing code, each asked for at the list's first
// draw, so that they come with the first answer rather than after it.
const useSortableKit = lazyModule(() => import("./Sortable"));
const useVirtualKit = lazyModule(() => import("./VirtualList"));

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
  const virtualKit = useVirtualKit();
  const drawn = ordered && kit === undefined ? NONE : items;
  const activeIndex = active ? items.findIndex((i) => i.id === active) : -1;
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

  const drawItem = (item: ListItem) => {
    const space = item.kind === "space" ? item.node.space : item.kind === "empty" ? item.space : item.space;
    const inGroup = item.kind === "row" && ordered ? item.group : item.kind === "group" ? item.group : undefined;
    const groupOpen = inGroup && !folded.has(inGroup.slot) && inGroup.agents.length > 0;
    return (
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
    );
  };

  // Without its drawing code (it failed to load) the list is drawn whole.
  const list =
    virtualKit === undefined ? null : virtualKit === null ? (
      <div ref={listTop}>
        {drawn.map((item) => (
          <div key={item.id}>{drawItem(item)}</div>
        ))}
      </div>
    ) : (
      <virtualKit.VirtualList
        items={drawn}
        scroller={scroller}
        listTop={listTop}
        keep={activeIndex}
        reveal={ordered && kit !== undefined ? selectedId : undefined}
        item={drawItem}
      />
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
