// Every event the page hears, with its payload type. Core events come from the
// core's declarations (checked by contract.test.ts); page events travel between
// windows through the host's emit; host events are the browser host's own.
import { listen as bridgeListen, emit as bridgeEmit, type Unlisten } from "./bridge";
import type { CliAgent, Delta, Json, MenuSpec } from "./types";

export interface FocusRequest {
  kind?: unknown;
  sessionId?: unknown;
  artifactId?: unknown;
  at?: unknown;
  version?: unknown;
}

export interface CoreEventTypes {
  "korvane://about": null;
  "korvane://agents": CliAgent[] | null;
  "korvane://agents-read": null;
  "korvane://codex": Json;
  "korvane://delta": Delta;
  "korvane://download": { success: boolean; path?: string | null };
  "korvane://float-docked": string;
  "korvane://floats": string[];
  "korvane://focus": FocusRequest;
  "korvane://grid-release": string;
  "korvane://handoff-done": { from?: string; to: string; [extra: string]: unknown };
  "korvane://handoffs": Json;
  "korvane://menu": string;
  "korvane://mission-control": Json;
  "korvane://navigate": { kind: string; id?: string };
  "korvane://new-agent": null;
  "korvane://palette-pick": Json;
  "korvane://restart-done": Json;
  "korvane://restarts": string[];
  "korvane://resumed": { name?: string; [extra: string]: unknown };
  "korvane://scheduler": { state: string; name?: string; sessionId?: string; error?: string | null };
  "korvane://script": { kind: string; workspace: string; state: string; log: string };
  "korvane://shortcuts": null;
  "korvane://starred": null;
  "korvane://underway": Json;
  "korvane://underway-panel": null;
  "korvane://update": { version: string; notes?: string };
  "korvane://update-error": string;
  "korvane://update-none": string;
  "korvane://welcome": null;
  "pty://data": { key: string; [extra: string]: unknown };
  "pty://exit": { key: string; [extra: string]: unknown };
  "transcript://update": Json;
}

export interface PageEventTypes {
  "korvane://order": Json;
  /** An agent renamed in a float or grid window, for the main window's sidebar order. */
  "korvane://renamed": { id: string; old: string; name: string };
  "korvane://view-choices": { densePanes?: boolean; textScale?: number };
}

export interface HostEventTypes {
  /** The desktop host's word of files dropped on the page: their paths and the point (CSS px) of the drop. */
  "host:drop": { paths: string[]; x: number; y: number };
  "host:open-window": { label: string; url?: string };
  /** This page fell far behind and skipped terminal output; it has caught up now. */
  "host:resync": null;
  "host:popup-menu": { items: (MenuSpec & { items?: MenuSpec[]; checked?: boolean })[] };
}

export type EventTypes = CoreEventTypes & PageEventTypes & HostEventTypes;
export type EventName = keyof EventTypes;

const core: Record<keyof CoreEventTypes, true> = {
  "korvane://about": true,
  "korvane://agents": true,
  "korvane://agents-read": true,
  "korvane://codex": true,
  "korvane://delta": true,
  "korvane://download": true,
  "korvane://float-docked": true,
  "korvane://floats": true,
  "korvane://focus": true,
  "korvane://grid-release": true,
  "korvane://handoff-done": true,
  "korvane://handoffs": true,
  "korvane://menu": true,
  "korvane://mission-control": true,
  "korvane://navigate": true,
  "korvane://new-agent": true,
  "korvane://palette-pick": true,
  "korvane://restart-done": true,
  "korvane://restarts": true,
  "korvane://resumed": true,
  "korvane://scheduler": true,
  "korvane://script": true,
  "korvane://shortcuts": true,
  "korvane://starred": true,
  "korvane://underway": true,
  "korvane://underway-panel": true,
  "korvane://update": true,
  "korvane://update-error": true,
  "korvane://update-none": true,
  "korvane://welcome": true,
  "pty://data": true,
  "pty://exit": true,
  "transcript://update": true,
};
const pageOnly: Record<keyof PageEventTypes | keyof HostEventTypes, true> = {
  "korvane://order": true,
  "korvane://renamed": true,
  "korvane://view-choices": true,
  "host:drop": true,
  "host:open-window": true,
  "host:popup-menu": true,
  "host:resync": true,
};

/** The events the core emits, as named in its declarations. */
export const CORE_EVENTS: readonly string[] = Object.keys(core);
/** Events that travel between windows or come from the host, not from the core. */
export const PAGE_EVENTS: readonly string[] = Object.keys(pageOnly);

/** Listens for an event; returns the function that stops listening. */
export function listen<E extends EventName>(event: E, handler: (payload: EventTypes[E]) => void): Unlisten {
  return bridgeListen<EventTypes[E]>(event, handler);
}

/** Sends a page event to every window (or the window labelled `target`). */
export function emitPage<E extends keyof PageEventTypes>(
  event: E,
  payload: PageEventTypes[E],
  target?: string,
): Promise<void> {
  return bridgeEmit(event, payload, target);
}
