// The sessions waiting for a restart: loaded once, then followed through the
// core's event. The pattern every feature store copies: listen first, load
// second, and let an event that arrived meanwhile win over the older answer.
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import { createStore, type Store } from "../../shell/store";

export interface RestartsState {
  loaded: boolean;
  pending: readonly string[];
}

export interface RestartsStore extends Store<RestartsState> {
  start(): () => void;
  cancel(sessionId: string): Promise<void>;
}

export function createRestartsStore(): RestartsStore {
  const store = createStore<RestartsState>({ loaded: false, pending: [] });
  let heard = 0;
  return {
    ...store,
    start() {
      const stop = listen("korvane://restarts", (ids) => {
        heard++;
        store.set({ loaded: true, pending: Array.isArray(ids) ? ids : [] });
      });
      const before = heard;
      invoke("agent_restarts").then(
        (ids) => {
          if (heard === before) store.set({ loaded: true, pending: ids });
        },
        () => store.set((s) => ({ ...s, loaded: true })),
      );
      return stop;
    },
    async cancel(sessionId) {
      await invoke("agent_restart_cancel", { sessionId });
    },
  };
}
