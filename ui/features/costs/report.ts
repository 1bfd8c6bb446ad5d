// Keeps the cost report fresh: the stored one at once, a new one when it is older
// than five minutes, then every five minutes and on focus; one fetch at a time.
import { invoke } from "../../shell/commands";
import { createStore, type Store } from "../../shell/store";
import { intakeCostReport, type CostReport } from "./intake";

export type { CostReport } from "./intake";

export interface CostReportState {
  report: CostReport | null;
  loading: boolean;
  error: string | null;
}

export const REFRESH_MS = 300_000;

export interface CostReportStore extends Store<CostReportState> {
  start(): () => void;
  refresh(): Promise<void>;
}

export function createCostReportStore(now: () => number = Date.now): CostReportStore {
  const store = createStore<CostReportState>({ report: null, loading: false, error: null });
  let running = false;
  async function refresh() {
    if (running) return;
    running = true;
    store.set((s) => ({ ...s, loading: true }));
    try {
      const report = intakeCostReport(await invoke("costs_refresh", { days: 0 }));
      if (report) store.set({ report, loading: false, error: null });
      else store.set((s) => ({ ...s, loading: false, error: "ccusage gave no report" }));
    } catch (e) {
      store.set((s) => ({ ...s, loading: false, error: String(e) }));
    } finally {
      running = false;
    }
  }
  return {
    ...store,
    refresh,
    start() {
      let stopped = false;
      invoke("costs_cached").then(
        (cached) => {
          if (stopped) return;
          const c = intakeCostReport(cached);
          if (c?.data && !store.get().report) store.set((s) => ({ ...s, report: c }));
          if (!c || !(now() - c.fetchedAt <= REFRESH_MS)) void refresh();
        },
        () => !stopped && void refresh(),
      );
      const timer = setInterval(() => void refresh(), REFRESH_MS);
      const onFocus = () => void refresh();
      window.addEventListener("focus", onFocus);
      return () => {
        stopped = true;
        clearInterval(timer);
        window.removeEventListener("focus", onFocus);
      };
    },
  };
}
