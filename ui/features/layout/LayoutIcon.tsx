// A 16 px picture of a pane layout: one rounded box per pane, where it sits.
import type { LayoutCode } from "./split";

type Box = [x: number, y: number, w: number, h: number];

// Panes on a 14 × 12 field with 1-unit gaps; columns of the three-column
// layouts are 4 wide, halves 6 and 5.5.
const full: Box = [0, 0, 14, 12];
const left: Box = [0, 0, 6.5, 12];
const right: Box = [7.5, 0, 6.5, 12];
const top: Box = [0, 0, 14, 5.5];
const bottom: Box = [0, 6.5, 14, 5.5];
const col = (i: number): Box => [i * 5, 0, 4, 12];
const cell = (i: number, upper: boolean): Box => [i * 5, upper ? 0 : 6.5, 4, 5.5];
const column = (i: number, split: boolean): Box[] => (split ? [cell(i, true), cell(i, false)] : [col(i)]);

export const LAYOUT_BOXES: Record<LayoutCode, Box[]> = {
  "1": [full],
  "2v": [left, right],
  "2h": [top, bottom],
  "3v": [col(0), col(1), col(2)],
  "3h": [
    [0, 0, 14, 3.33],
    [0, 4.33, 14, 3.33],
    [0, 8.67, 14, 3.33],
  ],
  "3l": [left, [7.5, 0, 6.5, 5.5], [7.5, 6.5, 6.5, 5.5]],
  "3t": [top, [0, 6.5, 6.5, 5.5], [7.5, 6.5, 6.5, 5.5]],
  "4": [
    [0, 0, 6.5, 5.5],
    [7.5, 0, 6.5, 5.5],
    [0, 6.5, 6.5, 5.5],
    [7.5, 6.5, 6.5, 5.5],
  ],
  c112: [...column(0, false), ...column(1, false), ...column(2, true)],
  c122: [...column(0, false), ...column(1, true), ...column(2, true)],
  c222: [...column(0, true), ...column(1, true), ...column(2, true)],
};

export function LayoutIcon({ code, size = 16 }: { code: LayoutCode; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="-1 -2 16 16" aria-hidden="true" data-layout-icon={code}>
      {LAYOUT_BOXES[code].map(([x, y, w, h], i) => (
        <rect key={i} x={x} y={y} width={w} height={h} rx={1.2} fill="currentColor" fillOpacity={0.7} />
      ))}
    </svg>
  );
}
