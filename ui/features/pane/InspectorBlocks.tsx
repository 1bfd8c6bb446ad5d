import { closestCorners, DndContext, KeyboardSensor, PointerSensor, useSensor, useSensors } from "@dnd-kit/core";
import { restrictToParentElement, restrictToVerticalAxis } from "@dnd-kit/modifiers";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { ChevronDown } from "lucide-react";
import type { ReactNode } from "react";
import { classNames } from "../../shell/format";
import { popupMenu } from "../menus";
import { displayOrder, droppedOrder, isFolded } from "./blocks";

export interface InspectorBlock {
  id: string;
  title: string;
  icon?: ReactNode;
  aside?: ReactNode;
  tone?: "brand";
  grow?: boolean;
  defaultCollapsed?: boolean;
  body: ReactNode;
}

interface Props {
  blocks: InspectorBlock[];
  order?: string[];
  collapsed?: Record<string, boolean>;
  onCollapse: (id: string, folded: boolean) => void;
  onOrder: (order: string[]) => void;
  onReset: () => void;
}

export function InspectorBlocks({ blocks, order = [], collapsed = {}, onCollapse, onOrder, onReset }: Props) {
  const shown = displayOrder(blocks, order);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  return (
    <div className="flex h-full min-h-0 flex-col gap-2 overflow-y-auto">
      <DndContext
        sensors={sensors}
        collisionDetection={closestCorners}
        modifiers={[restrictToVerticalAxis, restrictToParentElement]}
        onDragEnd={(e) => {
          if (!e.over || e.over.id === e.active.id) return;
          onOrder(
            droppedOrder(
              order,
              shown.map((b) => b.id),
              String(e.active.id),
              String(e.over.id),
            ),
          );
        }}
      >
        <SortableContext items={shown.map((b) => b.id)} strategy={verticalListSortingStrategy}>
          {shown.map((b) => (
            <Block
              key={b.id}
              block={b}
              folded={isFolded(b, collapsed)}
              onToggle={() => onCollapse(b.id, !isFolded(b, collapsed))}
              onMenu={() => popupMenu([{ id: "inspector:reset-layout", text: "Reset Layout", action: onReset }])}
            />
          ))}
        </SortableContext>
      </DndContext>
    </div>
  );
}

function Block({
  block: b,
  folded,
  onToggle,
  onMenu,
}: {
  block: InspectorBlock;
  folded: boolean;
  onToggle: () => void;
  onMenu: () => void;
}) {
  const s = useSortable({ id: b.id });
  const aside = b.aside !== undefined && b.aside !== null && b.aside !== "" ? b.aside : null;
  return (
    <section
      ref={s.setNodeRef}
      data-block={b.id}
      style={{ transform: CSS.Translate.toString(s.transform), transition: s.transition }}
      className={classNames(
        "flex min-h-0 flex-col rounded-lg border bg-canvas",
        b.tone === "brand" ? "border-brand-500/40 bg-brand-500/[0.04]" : "border-line",
        b.grow && !folded && "min-h-[260px] flex-1",
        s.isDragging && "z-10 shadow-lg ring-2 ring-brand-500",
      )}
    >
      <div
        {...s.attributes}
        role="button"
        tabIndex={0}
        aria-expanded={!folded}
        {...s.listeners}
        onClick={onToggle}
        onKeyDown={(e) => {
          if (e.key === "Enter") onToggle();
          else s.listeners?.onKeyDown?.(e);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          onMenu();
        }}
        className={classNames(
          "flex h-8 shrink-0 cursor-default items-center gap-1.5 px-3 text-[11px] font-semibold tracking-wide uppercase",
          b.tone === "brand" ? "text-brand-700 dark:text-brand-300" : "text-ink-3",
        )}
      >
        {b.icon}
        <span>{b.title}</span>
        {aside !== null && <span className="font-normal normal-case tabular-nums">{aside}</span>}
        <ChevronDown size={14} className={classNames("ml-auto transition-transform", !folded && "rotate-180")} />
      </div>
      {!folded && (
        <div className={classNames("min-h-0 overflow-y-auto px-3 pb-3 text-[13px]", b.grow ? "flex-1" : "max-h-72")}>
          {b.body}
        </div>
      )}
    </section>
  );
}
