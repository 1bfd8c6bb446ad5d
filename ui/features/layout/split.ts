// How the main window's agent area (and a grid window) is divided into panes.

export type LayoutCode = "1" | "2v" | "2h" | "3v" | "3h" | "3l" | "3t" | "4" | "c112" | "c122" | "c222";

export interface PaneSplit {
  layout: LayoutCode;
  panes: (string | null)[];
  active: number;
  ratios?: number[];
  last?: LayoutCode;
}

export const LAYOUT_CHOICES: { code: LayoutCode; label: string }[] = [
  { code: "1", label: "One agent" },
  { code: "2v", label: "Two, side by side" },
  { code: "2h", label: "Two, one above the other" },
  { code: "3v", label: "Three columns" },
  { code: "3h", label: "Three rows" },
  { code: "3l", label: "Three: one tall, two stacked" },
  { code: "3t", label: "Three: one wide, two side by side" },
  { code: "4", label: "Four in a grid" },
  { code: "c112", label: "Three columns, the last one split" },
  { code: "c122", label: "Three columns, the last two split" },
  { code: "c222", label: "Three columns, all split" },
];

export const LAYOUT_PANES: Record<LayoutCode, number> = {
  "1": 1,
  "2v": 2,
  "2h": 2,
  "3v": 3,
  "3h": 3,
  "3l": 3,
  "3t": 3,
  "4": 4,
  c112: 4,
  c122: 5,
  c222: 6,
};

/** Panes per column of the three column layouts. */
export const COLUMN_PANES: Partial<Record<LayoutCode, number[]>> = {
  c112: [1, 1, 2],
  c122: [1, 2, 2],
  c222: [2, 2, 2],
};

export const DEFAULT_SPLIT: PaneSplit = { layout: "1", panes: [null], active: 0 };

const THIRDS = new Set<LayoutCode>(["3v", "3h", "c112", "c122", "c222"]);

/** The even value of a divider: a third for the first slot of three-way layouts. */
export const evenRatio = (layout: LayoutCode, slot: number) => (slot === 0 && THIRDS.has(layout) ? 1 / 3 : 0.5);

export function ratiosOf(split: Pick<PaneSplit, "layout" | "ratios">): number[] {
  return [0, 1, 2, 3, 4].map((i) => split.ratios?.[i] ?? evenRatio(split.layout, i));
}

/** A divider position from the pointer: 15 % to 80 %, three decimals. */
export const dragRatio = (offset: number, size: number) =>
  Math.round(Math.min(0.8, Math.max(0.15, size > 0 ? offset / size : 0.5)) * 1000) / 1000;

export function showInSplit(split: PaneSplit, id: string): PaneSplit {
  const at = split.panes.indexOf(id);
  if (at >= 0) return at === split.active ? split : { ...split, active: at };
  const panes = [...split.panes];
  panes[split.active] = id;
  return { ...split, panes };
}

export function changeLayout(split: PaneSplit, layout: LayoutCode, candidates: readonly string[]): PaneSplit {
  const n = LAYOUT_PANES[layout];
  const panes = split.panes.slice(0, n);
  for (const c of candidates) {
    if (panes.length >= n) break;
    if (!panes.includes(c)) panes.push(c);
  }
  while (panes.length < n) panes.push(null);
  const next: PaneSplit = { layout, panes, active: Math.min(split.active, n - 1) };
  if (layout === split.layout && split.ratios) next.ratios = split.ratios;
  const last = layout === "1" ? split.last : layout;
  if (last) next.last = last;
  return next;
}

export function pruneSplit(split: PaneSplit, ids: ReadonlySet<string>): PaneSplit {
  if (split.panes.every((p) => p === null || ids.has(p))) return split;
  return { ...split, panes: split.panes.map((p) => (p !== null && ids.has(p) ? p : null)) };
}

export function normaliseGridSplit(stored: unknown): PaneSplit {
  const s = (stored && typeof stored === "object" ? stored : {}) as Record<string, unknown>;
  const layout = LAYOUT_CHOICES.some((c) => c.code === s.layout) ? (s.layout as LayoutCode) : "2v";
  const n = LAYOUT_PANES[layout];
  const given = Array.isArray(s.panes) ? s.panes : [];
  const panes = Array.from({ length: n }, (_, i) => (typeof given[i] === "string" ? (given[i] as string) : null));
  const active = Math.min(n - 1, Math.max(0, typeof s.active === "number" ? Math.trunc(s.active) : 0));
  const out: PaneSplit = { layout, panes, active };
  if (Array.isArray(s.ratios)) out.ratios = s.ratios as number[];
  return out;
}

/** The split toggle: from one agent to the last split layout ("2v" at first), else back to one. */
export const toggleTarget = (split: PaneSplit): LayoutCode => (split.layout === "1" ? (split.last ?? "2v") : "1");
