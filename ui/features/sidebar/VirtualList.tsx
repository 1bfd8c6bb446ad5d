// The agent list's items drawn as they scroll into view: only those on screen
// and a margin around them are in the page. The list library loads with this
// module, which the list asks for at its first draw, not with the page.
import { defaultRangeExtractor, useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, type ReactNode, type RefObject } from "react";
import type { ListItem } from "./items";

const ESTIMATE: Record<ListItem["kind"], number> = { space: 36, empty: 44, group: 30, row: 52 };
// Items drawn beyond the visible ones: enough for keyboard drags and short lists whole.
const OVERSCAN = 20;

interface Props {
  items: ListItem[];
  scroller: RefObject<HTMLDivElement | null>;
  listTop: RefObject<HTMLDivElement | null>;
  /** An item drawn even when scrolled out of view (the dragged one), or -1. */
  keep: number;
  /** The id of a row to scroll into view whenever it changes, if any. */
  reveal: string | undefined;
  item: (item: ListItem) => ReactNode;
}

export function VirtualList({ items, scroller, listTop, keep, reveal, item }: Props) {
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
      if (keep >= 0 && !shown.includes(keep)) shown.push(keep);
      return shown.sort((a, b) => a - b);
    },
  });

  // Only a new row to reveal scrolls; a changed list leaves the scroll alone.
  useEffect(() => {
    if (!reveal) return;
    const i = items.findIndex((it) => it.kind === "row" && it.row.id === reveal);
    if (i >= 0) virtual.scrollToIndex(i, { align: "auto" });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reveal]);

  return (
    <div ref={listTop} className="relative w-full" style={{ height: virtual.getTotalSize() }}>
      {virtual.getVirtualItems().map((vi) => (
        <div
          key={vi.key}
          data-index={vi.index}
          ref={virtual.measureElement}
          className="absolute left-0 w-full"
          style={{ top: vi.start - virtual.options.scrollMargin }}
        >
          {item(items[vi.index])}
        </div>
      ))}
    </div>
  );
}
