// The sidebar order of one window: loaded once, kept in step with the agent
// rows, saved and announced to the other windows after every change.
import { invoke } from "../../shell/commands";
import { emitPage, listen } from "../../shell/events";
import { logFailure } from "../../shell/log";
import { createStore, type Store } from "../../shell/store";
import type { AgentRow } from "../agents";
import {
  derive,
  EMPTY_ORDER,
  keepInStep,
  normaliseOrder,
  suggestions,
  type AgentGroup,
  type GroupSuggestion,
  type SidebarNode,
  type SidebarOrder,
} from "./order";

export interface OrderView {
  ready: boolean;
  order: SidebarOrder;
  tree: SidebarNode[];
  groups: AgentGroup[];
  flat: AgentRow[];
  suggestions: GroupSuggestion[];
}

export interface OrderStore extends Store<OrderView> {
  start(): () => void;
  /** New rows (and whether the first CLI list has arrived). */
  setRows(rows: readonly AgentRow[], cliReady: boolean): void;
  /** Applies an operation of order.ts; ignored until the record has loaded. */
  change(op: (order: SidebarOrder, view: OrderView) => SidebarOrder): void;
}

export function createOrderStore({ readOnly = false } = {}): OrderStore {
  let rows: readonly AgentRow[] = [];
  let cliReady = false;
  let ready = false;
  let order: SidebarOrder = EMPTY_ORDER;

  const view = (): OrderView => {
    const d = derive(order, rows);
    return { ready, order, ...d, suggestions: suggestions(order, d.tree) };
  };
  const store = createStore<OrderView>(view());

  const save = () => {
    if (readOnly) return;
    invoke("order_save", { order }).catch((e) => logFailure("Could not save the sidebar order", e));
    emitPage("korvane://order", order).catch(() => {});
  };
  const sync = () => {
    let v = view();
    if (ready && cliReady) {
      const next = keepInStep(order, v.groups);
      if (next !== order) {
        order = next;
        v = view();
        save();
      }
    }
    store.set(v);
  };

  return {
    ...store,
    start() {
      let live = true;
      const stop = readOnly
        ? listen("korvane://order", (o) => {
            order = normaliseOrder(o);
            sync();
          })
        : () => {};
      invoke("order_load").then(
        (o) => {
          if (!live) return;
          order = normaliseOrder(o);
          ready = true;
          sync();
        },
        () => {
          if (!live) return;
          ready = true;
          sync();
        },
      );
      return () => {
        live = false;
        stop();
      };
    },
    setRows(next, isReady) {
      rows = next;
      cliReady = isReady;
      sync();
    },
    change(op) {
      if (!ready) return;
      const next = op(order, store.get());
      if (next === order) return;
      order = next;
      save();
      sync();
    },
  };
}
