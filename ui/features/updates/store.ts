// The found update of the main window: set by the core's event, kept until the
// page reloads, and installed on request.
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import { createStore, type Store } from "../../shell/store";

export interface UpdateState {
  found: { version: string; installing: boolean } | null;
  /** The running build's version, once the core has said it. */
  version: string | null;
}

export interface UpdateStore extends Store<UpdateState> {
  start(): () => void;
  /** Installs the found update; the page restarts on success. */
  install(onError: (text: string) => void): void;
}

export function createUpdateStore(): UpdateStore {
  const store = createStore<UpdateState>({ found: null, version: null });
  return {
    ...store,
    start() {
      const stops = [
        listen("korvane://update", (p) => {
          if (p && typeof p.version === "string")
            store.set((s) => ({ ...s, found: { version: p.version, installing: false } }));
        }),
        listen("korvane://update-none", (v) => {
          if (typeof v === "string") store.set((s) => ({ ...s, version: v }));
        }),
      ];
      return () => stops.forEach((f) => f());
    },
    install(onError) {
      const found = store.get().found;
      if (!found || found.installing) return;
      const installing = (on: boolean) =>
        store.set((s) => (s.found ? { ...s, found: { ...s.found, installing: on } } : s));
      installing(true);
      invoke("update_install").catch((e: unknown) => {
        installing(false);
        onError(`The update failed: ${String(e)}`);
      });
    },
  };
}
