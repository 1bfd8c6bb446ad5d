// The box a project draws around its items in the agent list.
import type { CSSProperties } from "react";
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
