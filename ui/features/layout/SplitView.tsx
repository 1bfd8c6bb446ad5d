// The panes of a split as nested two-way splits with draggable dividers. A drag
// moves the divider locally and reports once, on release: every report is a
// saved change of the layout record.
import { useRef, useState, type ReactNode } from "react";
import { COLUMN_PANES, dragRatio, evenRatio, ratiosOf, type LayoutCode } from "./split";

interface Props {
  layout: LayoutCode;
  ratios?: number[];
  pane: (index: number) => ReactNode;
  onRatios: (ratios: number[]) => void;
}

export function SplitView({ layout, ratios, pane, onRatios }: Props) {
  const [draft, setDraft] = useState<{ slot: number; value: number } | null>(null);
  const current = ratiosOf({ layout, ratios });
  if (draft) current[draft.slot] = draft.value;
  const commit = (slot: number, value: number) => {
    const next = ratiosOf({ layout, ratios });
    next[slot] = value;
    setDraft(null);
    onRatios(next);
  };
  const split = (dir: "row" | "col", slot: number, a: ReactNode, b: ReactNode) => (
    <Split
      dir={dir}
      ratio={current[slot]}
      even={evenRatio(layout, slot)}
      onDraft={(value) => setDraft({ slot, value })}
      onCommit={(value) => commit(slot, value)}
      a={a}
      b={b}
    />
  );
  const p = (i: number) => (
    <div className="h-full min-h-0 w-full min-w-0" data-pane={i}>
      {pane(i)}
    </div>
  );
  let body: ReactNode;
  switch (layout) {
    case "1":
      body = p(0);
      break;
    case "2v":
    case "2h":
      body = split(layout === "2v" ? "row" : "col", 0, p(0), p(1));
      break;
    case "3v":
    case "3h": {
      const d = layout === "3v" ? "row" : "col";
      body = split(d, 0, p(0), split(d, 1, p(1), p(2)));
      break;
    }
    case "3l":
      body = split("row", 0, p(0), split("col", 1, p(1), p(2)));
      break;
    case "3t":
      body = split("col", 0, p(0), split("row", 1, p(1), p(2)));
      break;
    case "4":
      body = split("col", 0, split("row", 1, p(0), p(1)), split("row", 1, p(2), p(3)));
      break;
    default: {
      const counts = COLUMN_PANES[layout]!;
      let next = 0;
      const cols = counts.map((n, c) => {
        const first = next;
        next += n;
        return n === 2 ? split("col", 2 + c, p(first), p(first + 1)) : p(first);
      });
      body = split("row", 0, cols[0], split("row", 1, cols[1], cols[2]));
    }
  }
  return (
    <div className="flex h-full min-h-0 w-full min-w-0" data-layout={layout}>
      {body}
    </div>
  );
}

interface SplitProps {
  dir: "row" | "col";
  ratio: number;
  even: number;
  onDraft: (value: number) => void;
  onCommit: (value: number) => void;
  a: ReactNode;
  b: ReactNode;
}

function Split({ dir, ratio, even, onDraft, onCommit, a, b }: SplitProps) {
  const box = useRef<HTMLDivElement>(null);
  const dragging = useRef<number | null>(null);
  const row = dir === "row";
  const at = (e: React.PointerEvent) => {
    const r = box.current!.getBoundingClientRect();
    return row ? dragRatio(e.clientX - r.left, r.width) : dragRatio(e.clientY - r.top, r.height);
  };
  const end = () => {
    if (dragging.current !== null) onCommit(dragging.current);
    dragging.current = null;
  };
  return (
    <div ref={box} className={`relative flex h-full w-full min-h-0 min-w-0 ${row ? "flex-row" : "flex-col"}`}>
      <div className="min-h-0 min-w-0" style={{ flex: `${ratio} 1 0` }}>
        {a}
      </div>
      <div
        role="separator"
        aria-orientation={row ? "vertical" : "horizontal"}
        title="Drag to resize; double-click to even out"
        className={`group relative z-10 shrink-0 ${row ? "-mx-1 w-2 cursor-col-resize" : "-my-1 h-2 cursor-row-resize"}`}
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          dragging.current = ratio;
        }}
        onPointerMove={(e) => {
          if (dragging.current === null) return;
          dragging.current = at(e);
          onDraft(dragging.current);
        }}
        onPointerUp={end}
        onPointerCancel={end}
        onDoubleClick={() => onCommit(even)}
      >
        <div
          className={`absolute bg-brand-500 opacity-0 group-hover:opacity-100 ${row ? "inset-y-0 left-[3px] w-0.5" : "inset-x-0 top-[3px] h-0.5"}`}
        />
      </div>
      <div className="min-h-0 min-w-0" style={{ flex: `${1 - ratio} 1 0` }}>
        {b}
      </div>
    </div>
  );
}
