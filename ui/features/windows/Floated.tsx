// The main window's side of floating: an agent in its own window leaves a
// placeholder in the main window's pane, its terminal here stops drawing, and
// a docked window comes back as the main window's agent or view.
import { useEffect, useRef } from "react";
import { invoke } from "../../shell/commands";
import type { AgentRow } from "../agents";
import type { PaneSplit } from "../layout";
import type { View } from "../palette";
import { setTerminalAway } from "../terminal";
import { isWindowView } from "./model";

export type DockTarget = { kind: "view"; view: View } | { kind: "agent"; id: string } | null;

/** What a `korvane://float-docked` payload asks the main window to show. */
export function dockTarget(payload: unknown): DockTarget {
  if (typeof payload !== "string" || !payload) return null;
  if (payload.startsWith("view-")) {
    const view = payload.slice(5);
    return isWindowView(view) ? { kind: "view", view } : null;
  }
  return { kind: "agent", id: payload };
}

/** A docked agent goes to the first empty pane when the split has one and shows it nowhere. */
export function dockIntoSplit(split: PaneSplit, id: string): PaneSplit {
  const empty = split.panes.indexOf(null);
  if (empty < 0 || split.panes.includes(id)) return split;
  return { ...split, active: empty };
}

/** The main window's ways into a window of its own, each reporting a failure through `onError`. */
export function floatAgent(agent: Pick<AgentRow, "id" | "name">, onError: (text: string) => void): void {
  invoke("float_open", { sessionId: agent.id, title: agent.name }).catch((e: unknown) => onError(String(e)));
}

/**
 * "Move these panes to a new window": a grid window with the split's filled
 * panes in pane order; none while every pane is empty. The grid then reports
 * its sessions, which leave the split here.
 */
export function movePanesAction(split: PaneSplit, onError: (text: string) => void): (() => void) | undefined {
  const sessions = split.panes.filter((p): p is string => p !== null);
  if (!sessions.length) return undefined;
  return () =>
    void invoke("grid_new", { sessions }).catch((e: unknown) => onError(`Could not open the window: ${String(e)}`));
}

/** Newly floated sessions leave the split's panes; the same object when none was there. */
export function dropFloated(split: PaneSplit, floated: readonly string[]): PaneSplit {
  if (split.layout === "1" || !split.panes.some((p) => p !== null && floated.includes(p))) return split;
  return { ...split, panes: split.panes.map((p) => (p !== null && floated.includes(p) ? null : p)) };
}

/**
 * Follows the floated list: the terminals of floated agents stop drawing here,
 * those that came back redraw; `onFloated` hears each newly floated list.
 */
export function useFloatedTerminals(floated: readonly string[], onFloated: (newly: string[]) => void): void {
  const before = useRef<readonly string[]>([]);
  const latest = useRef(onFloated);
  latest.current = onFloated;
  useEffect(() => {
    const prev = before.current;
    before.current = floated;
    for (const id of floated) setTerminalAway(id, true);
    for (const id of prev) if (!floated.includes(id)) setTerminalAway(id, false);
    const newly = floated.filter((id) => !prev.includes(id));
    if (newly.length) latest.current(newly);
  }, [floated]);
}

const button = "rounded-md border border-line px-3 py-1.5 text-[13px] hover:bg-black/5 dark:hover:bg-white/10";

/** In place of a floated agent's terminal in the main window. */
export function FloatedPane({ agent, onError }: { agent: AgentRow; onError: (text: string) => void }) {
  const fail = (e: unknown) => onError(String(e));
  return (
    <div data-floated={agent.id} className="grid h-full place-items-center p-6 text-center">
      <div>
        <p className="text-sm text-ink-2">{agent.name} is in its own window</p>
        <div className="mt-3 flex justify-center gap-2">
          <button
            type="button"
            className={button}
            onClick={() => invoke("float_open", { sessionId: agent.id, title: agent.name }).catch(fail)}
          >
            Show the window
          </button>
          <button
            type="button"
            className={button}
            onClick={() => invoke("float_recall", { sessionId: agent.id }).catch(fail)}
          >
            Bring it back
          </button>
        </div>
      </div>
    </div>
  );
}

/** The developer switch "floatwin:<id>": opens that window as if floated. */
export function openPreviewWindow(id: string): void {
  invoke("float_open", { sessionId: id, title: "Preview" }).catch((e) =>
    invoke("frontend_log", { level: "float", message: `could not open ${id}: ${String(e)}` }).catch(() => {}),
  );
}
