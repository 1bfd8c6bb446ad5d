// Dragging in the ordered agent list (agents, groups and projects, with the
// keyboard or the pointer). The drag library loads with this module, after the
// page's first paint, not with the page.
import {
  closestCenter,
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
} from "@dnd-kit/core";
import { restrictToVerticalAxis } from "@dnd-kit/modifiers";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
  type SortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import type { ReactNode } from "react";
import { classNames } from "../../shell/format";

const MODIFIERS = [restrictToVerticalAxis];
const AUTO_SCROLL = { threshold: { x: 0, y: 0.15 }, acceleration: 8 };
const DROP = { duration: 180, easing: "cubic-bezier(0.2, 0.8, 0.2, 1)" };

/** The drag area around the list: `ids` are its draggable items, `overlay` the dragged one's picture. */
export function SortableArea({
  ids,
  shifting,
  overlay,
  onStart,
  onOver,
  onCancel,
  onEnd,
  children,
}: {
  ids: string[];
  /** Neighbours make room for the dragged item (only among its own kind). */
  shifting: boolean;
  overlay: ReactNode;
  onStart: (id: string) => void;
  onOver: (id: string | null) => void;
  onCancel: () => void;
  onEnd: (id: string, over: string | null) => void;
  children: ReactNode;
}) {
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const strategy: SortingStrategy = (args) => (shifting ? verticalListSortingStrategy(args) : null);
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      modifiers={MODIFIERS}
      autoScroll={AUTO_SCROLL}
      onDragStart={(e) => onStart(String(e.active.id))}
      onDragOver={(e) => onOver(e.over ? String(e.over.id) : null)}
      onDragCancel={onCancel}
      onDragEnd={(e) => onEnd(String(e.active.id), e.over ? String(e.over.id) : null)}
    >
      <SortableContext items={ids} strategy={strategy}>
        {children}
      </SortableContext>
      <DragOverlay dropAnimation={DROP}>{overlay}</DragOverlay>
    </DndContext>
  );
}

export function SortableItem({
  id,
  label,
  disabled,
  children,
}: {
  id: string;
  label?: string;
  disabled?: boolean;
  children: ReactNode;
}) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id, disabled });
  return (
    <div
      ref={setNodeRef}
      data-sortable={id}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      {...attributes}
      {...listeners}
      aria-label={label}
      className={classNames(
        "rounded-md outline-none focus-visible:ring-2 focus-visible:ring-brand-500/50",
        isDragging && "opacity-40 outline-1 outline-dashed outline-line-strong",
      )}
    >
      {children}
    </div>
  );
}
