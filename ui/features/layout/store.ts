// The window's layout record: loaded once, saved after every change in the main
// window and shared with the other windows; a read-only copy elsewhere.
import { invoke } from "../../shell/commands";
import { emitPage, listen } from "../../shell/events";
import { logFailure } from "../../shell/log";
import { createStore, type Store } from "../../shell/store";
import { setTerminalScale } from "../terminal";
import { START_STATE, type UiOp, type UiState } from "./uiState";

export interface LayoutView {
  loaded: boolean;
  state: UiState;
}

export interface LayoutStore extends Store<LayoutView> {
  start(): () => void;
  apply(op: UiOp): void;
}

export function createLayoutStore({ readOnly = false } = {}): LayoutStore {
  const store = createStore<LayoutView>({ loaded: false, state: START_STATE });
  // Changes made before the stored record arrived: replayed on top of it, so
  // neither the early change nor the stored record is lost.
  const early: UiOp[] = [];

  // The other windows share only these two choices: they hear of a change to them.
  let shared = { densePanes: START_STATE.densePanes, textScale: START_STATE.textScale };
  const save = (state: UiState) => {
    if (readOnly) return;
    invoke("ui_state_save", { state }).catch((e) => logFailure("Could not save the layout", e));
    const next = { densePanes: state.densePanes, textScale: state.textScale };
    if (next.densePanes === shared.densePanes && next.textScale === shared.textScale) return;
    shared = next;
    emitPage("korvane://view-choices", next).catch(() => {});
  };

  return {
    ...store,
    start() {
      let live = true;
      const unscale = followTextScale(store);
      const stop = readOnly
        ? listen("korvane://view-choices", (p) => {
            if (p && typeof p === "object") store.set((v) => ({ ...v, state: { ...v.state, ...p } }));
          })
        : () => {};
      const finish = (loaded: unknown) => {
        if (!live) return;
        let state: UiState = { ...START_STATE, ...(loaded && typeof loaded === "object" ? loaded : {}) };
        for (const op of early.splice(0)) state = op(state);
        store.set({ loaded: true, state });
      };
      invoke("ui_state_load").then(
        (loaded) => {
          const hadEarly = early.length > 0;
          finish(loaded);
          if (hadEarly) save(store.get().state);
        },
        () => {
          const hadEarly = early.length > 0;
          finish(null);
          if (hadEarly) save(store.get().state);
        },
      );
      return () => {
        live = false;
        stop();
        unscale();
      };
    },
    apply(op) {
      const v = store.get();
      if (!v.loaded) early.push(op);
      const state = op(v.state);
      store.set({ ...v, state });
      if (v.loaded) save(state);
    },
  };
}

/** The record's text scale as the window applies it: a stored value out of range counts as none. */
export function textScaleOf(state: UiState): number {
  const s = state.textScale;
  return typeof s === "number" && s >= 0.8 && s <= 1.6 ? s : 1;
}

// The window's text scale reaches every terminal (their font size) and the
// pane's other tabs (a zoom read from --text-scale) whenever it changes.
function followTextScale(store: Store<LayoutView>): () => void {
  let applied = NaN;
  const apply = () => {
    const scale = textScaleOf(store.get().state);
    if (scale === applied) return;
    applied = scale;
    setTerminalScale(scale);
    document.documentElement.style.setProperty("--text-scale", String(scale));
  };
  apply();
  return store.subscribe(apply);
}
