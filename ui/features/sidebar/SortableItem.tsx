// One draggable item of the ordered agent list, and the box a project draws
// around its items.
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import type { CSSProperties, ReactNode } from "react";
import { classNames } from "../../shell/format";
import type { Edge } from "./items";

/** A project's box drawn item by item: its tint, side borders and rounded ends. */
export function boxStyle(color: string, edge: Edge, strong: boolean): CSSProperties {
  const line = `${color}${strong ? "bf" : "38"}`;
  const w = strong ? 2 : 1;
  const top = edge === "first" || edge === "only";
  const bottom = edge === "last" || edge === "only";
  const shadows = [`inset ${w}px 0 0 ${line}`, `inset -${w}px 0 0 ${line}`];
  if (top) shadows.push(`inset 0 ${w}px 0 ${line}`);
  if (bottom) shadows.push(`inset 0 -${w}px 0 ${line}`);
  return {
    background: `${color}${strong ? "24" : "12"}`,
    boxShadow: shadows.join(", "),
    borderTopLeftRadius: top ? 8 : 0,
    borderTopRightRadius: top ? 8 : 0,
    borderBottomLeftRadius: bottom ? 8 : 0,
    borderBottomRightRadius: bottom ? 8 : 0,
    paddingLeft: 4,
    paddingRight: 4,
    paddingTop: top ? 4 : 0,
    paddingBottom: bottom ? 4 : 0,
    marginBottom: bottom ? 8 : 0,
  };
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
