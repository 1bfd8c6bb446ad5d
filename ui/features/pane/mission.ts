// Whether the system's window overview is open, as this page knows it. Every
// agent pane that draws the name card follows one copy of this state per page.
import { useSyncExternalStore } from "react";
import { windowLabel } from "../../shell/bridge";
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";

/** The card goes by itself after five minutes, whatever the core says. */
export const MISSION_TIMEOUT_MS = 300_000;
/** Input this soon after the card came is the gesture that opened the overview. */
export const MISSION_INPUT_GRACE_MS = 350;

interface MissionState {
  on: boolean;
  onAt: number;
  timer: ReturnType<typeof setTimeout> | null;
  views: number;
  installed: boolean;
}

const state: MissionState = { on: false, onAt: 0, timer: null, views: 0, installed: false };
const subscribers = new Set<() => void>();

function apply(on: boolean): void {
  if (state.timer) clearTimeout(state.timer);
  state.timer = on ? setTimeout(() => apply(false), MISSION_TIMEOUT_MS) : null;
  if (state.on === on) return;
  state.on = on;
  for (const s of subscribers) s();
}

function label(): string {
  try {
    return windowLabel();
  } catch {
    return "?";
  }
}

/** Installs the listeners once per page; the first pane that asks does it. */
function install(): void {
  if (state.installed) return;
  state.installed = true;
  listen("korvane://mission-control", (payload) => {
    const on = payload !== false;
    if (on) state.onAt = Date.now();
    apply(on);
    const message = `${label()} heard ${on} (hidden ${document.hidden}, views ${state.views})`;
    invoke("mission_log", { message }).catch(() => {});
  });
  window.addEventListener("korvane:tip", (e) => {
    if ((e as CustomEvent).detail !== "mission") return;
    // A developer's preview: input cannot end it, only the timer.
    state.onAt = Date.now() + MISSION_TIMEOUT_MS;
    apply(true);
  });
  const input = () => {
    if (!state.on || Date.now() - state.onAt < MISSION_INPUT_GRACE_MS) return;
    apply(false);
    invoke("mission_dismiss").catch(() => {});
  };
  for (const name of ["focus", "pointerdown", "keydown"]) window.addEventListener(name, input, true);
}

function subscribe(notify: () => void): () => void {
  install();
  subscribers.add(notify);
  state.views += 1;
  return () => {
    subscribers.delete(notify);
    state.views -= 1;
  };
}

/** True while the overview is open: the pane then shows its name card. */
export function useMissionControl(): boolean {
  return useSyncExternalStore(subscribe, () => state.on);
}
