// What the secondary windows decide, kept apart from their components: which
// root a window id gets, the grid's state changes, its title and report, the
// keys, and where a palette pick goes.
import type { AgentRow } from "../agents";
import { changeLayout, normaliseGridSplit, type LayoutCode, type PaneSplit } from "../layout";
import type { PaletteTarget, View } from "../palette";

export type WindowKind = { kind: "view"; view: string } | { kind: "grid"; id: string } | { kind: "float"; id: string };

export function windowKind(id: string): WindowKind {
  if (id.startsWith("view-")) return { kind: "view", view: id.slice(5) };
  if (id.startsWith("grid-")) return { kind: "grid", id };
  return { kind: "float", id };
}

export const WINDOW_VIEWS: readonly View[] = ["agents", "queue", "costs", "artifacts"];

export const isWindowView = (v: string): v is View => (WINDOW_VIEWS as readonly string[]).includes(v);

/** A loaded grid state, or the default when nothing (or nothing usable) was saved. */
export const gridStateFrom = (loaded: unknown): PaneSplit => normaliseGridSplit(loaded);

/** The sessions a grid shows, in pane order. */
export const shownSessions = (split: PaneSplit): string[] => split.panes.filter((p): p is string => p !== null);

/** The window title: the shown agents' names in pane order, else "Korvane". */
export function gridTitle(split: PaneSplit, byId: ReadonlyMap<string, Pick<AgentRow, "name">>): string {
  const names = shownSessions(split)
    .map((id) => byId.get(id)?.name)
    .filter((n): n is string => !!n);
  return names.length ? names.join(" · ") : "Korvane";
}

/** Every pane holding `id` becomes empty; the same object when none did. */
export function releaseSession(split: PaneSplit, id: string): PaneSplit {
  if (!split.panes.includes(id)) return split;
  return { ...split, panes: split.panes.map((p) => (p === id ? null : p)) };
}

/** Panes whose session was superseded take the newer id; the same object when none was. */
export function followSuperseded(split: PaneSplit, superseded: ReadonlyMap<string, string>): PaneSplit {
  if (!split.panes.some((p) => p !== null && superseded.has(p))) return split;
  return { ...split, panes: split.panes.map((p) => (p !== null && superseded.has(p) ? superseded.get(p)! : p)) };
}

export const setPane = (split: PaneSplit, index: number, id: string | null, activate: boolean): PaneSplit => ({
  ...split,
  panes: split.panes.map((p, i) => (i === index ? id : p)),
  active: activate ? index : split.active,
});

/** A picked layout: the first panes that fit stay, nothing is filled in. */
export const gridLayout = (split: PaneSplit, layout: LayoutCode): PaneSplit => changeLayout(split, layout, []);

/** The agents a grid's picker offers: on no pane of this grid, not ended, not unplugged. */
export const gridCandidates = (rows: readonly AgentRow[], split: PaneSplit): AgentRow[] =>
  rows.filter((r) => !split.panes.includes(r.id) && r.status !== "ended" && !r.unplugged);

/** The pane a focus request for `sessionId` makes active: the one holding it, else the first. */
export const focusPane = (split: PaneSplit, sessionId: string): number => Math.max(0, split.panes.indexOf(sessionId));

export type WindowKey = "close" | "inspector" | "bigger" | "smaller" | "palette";

/** What a shortcut does in a secondary window; a view window knows only close and the palette. */
export function windowKey(shortcut: string | undefined, kind: WindowKind["kind"]): WindowKey | undefined {
  const all: Record<string, WindowKey> = {
    "close-agent": "close",
    search: "palette",
    "toggle-inspector": "inspector",
    "text-bigger": "bigger",
    "text-smaller": "smaller",
  };
  const k = shortcut ? all[shortcut] : undefined;
  if (kind === "view" && k !== "close" && k !== "palette") return undefined;
  if (kind === "grid" && k === "inspector") return undefined;
  return k;
}

export interface ListedWindow {
  label: string;
  id: string | null;
}

export type PickRoute =
  | { cmd: "window_focus"; args: { label: string } }
  | { cmd: "grid_new"; args: { sessions: string[] } }
  | { cmd: "palette_pick"; args: { target: PaletteTarget } }
  | null;

/**
 * Where a palette pick made in a secondary window goes: windows and a new grid
 * are handled in place, as is an agent that a float window shows (nothing when
 * it is this window); every other pick goes to the main window.
 */
export function routePick(target: PaletteTarget, windows: readonly ListedWindow[], own: string): PickRoute {
  if (target.kind === "window") return { cmd: "window_focus", args: { label: target.label } };
  if (target.kind === "new-window") return { cmd: "grid_new", args: { sessions: [] } };
  if (target.kind === "agent") {
    const shown = windows.find((w) => w.id === target.id);
    if (shown) return shown.label === own ? null : { cmd: "window_focus", args: { label: shown.label } };
  }
  return { cmd: "palette_pick", args: { target } };
}
