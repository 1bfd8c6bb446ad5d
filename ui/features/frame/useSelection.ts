// What the main area shows, and the rules that move it: the first choice, a
// superseded agent's successor, a just-started agent, a pending layout, and the
// agent that asked for the user when the window gets focus back.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { useStore } from "../../shell/store";
import { takeNotified, type AgentRow, type AgentStoreView } from "../agents";
import { changeLayout, DEFAULT_SPLIT, ops, pruneSplit, showInSplit, type LayoutCode } from "../layout";
import type { OrderView } from "../order";
import type { MainView } from "../sidebar";
import { layoutCandidates, NEW_AGENT_TTL_MS, pendingMatch } from "./selection";
import type { FrameStores } from "./useFrameStores";

interface Options {
  stores: FrameStores;
  agentsView: AgentStoreView;
  orderView: OrderView;
  rows: AgentRow[];
  byId: Map<string, AgentRow>;
  navigation: AgentRow[];
  floats: string[];
}

export function useSelection({ stores, agentsView, orderView, rows, byId, navigation, floats }: Options) {
  const [view, setView] = useState<MainView | null>(null);
  const pendingNew = useRef<{ shortId: string; at: number } | null>(null);
  const pendingLayout = useRef<LayoutCode | null>(null);
  const applyUi = stores.layout.apply;

  const select = useCallback(
    (v: MainView) => {
      setView(v);
      if (v.kind === "agent")
        applyUi((s) => ({ ...ops.setSplit((split) => showInSplit(split ?? DEFAULT_SPLIT, v.id))(s), selected: v.id }));
    },
    [applyUi],
  );
  // A floated agent is raised in its own window instead.
  const showAgent = (v: MainView) => {
    if (v.kind === "agent" && floats.includes(v.id)) {
      invoke("float_open", { sessionId: v.id, title: byId.get(v.id)?.name ?? "" }).catch(() => {});
      return;
    }
    select(v);
  };
  const chooseLayout = (code: LayoutCode) => {
    const selected = view?.kind === "agent" ? view.id : undefined;
    applyUi(
      ops.setSplit((s) => {
        let cur = s ?? DEFAULT_SPLIT;
        if (selected) cur = showInSplit(cur, selected);
        return changeLayout(cur, code, layoutCandidates(navigation));
      }),
    );
  };

  // The first choice: the agent shown when Korvane last ran, while it is listed; else the first one.
  const layoutLoaded = useStore(stores.layout, (v) => v.loaded);
  useEffect(() => {
    if (view || !layoutLoaded || !orderView.ready || !agentsView.cliReady || !orderView.flat.length) return;
    const last = stores.layout.get().state.selected;
    const id = typeof last === "string" && byId.has(last) ? last : orderView.flat[0].id;
    select({ kind: "agent", id });
  }, [view, layoutLoaded, orderView.ready, orderView.flat, agentsView.cliReady, byId, select, stores.layout]);
  useEffect(() => {
    if (view?.kind === "agent" && agentsView.superseded.has(view.id))
      select({ kind: "agent", id: agentsView.superseded.get(view.id)! });
  }, [view, agentsView.superseded, select]);
  useEffect(() => {
    const p = pendingNew.current;
    if (p) {
      if (agentsView.now - p.at > NEW_AGENT_TTL_MS) pendingNew.current = null;
      else {
        const hit = pendingMatch(rows, p.shortId);
        if (hit) {
          pendingNew.current = null;
          select({ kind: "agent", id: hit.id });
        }
      }
    }
    if (agentsView.cliReady && rows.length)
      applyUi(ops.setSplit((s) => (s ? pruneSplit(s, new Set(rows.map((r) => r.id))) : s)));
    if (pendingLayout.current && view?.kind === "agent" && navigation.length >= 4) {
      const code = pendingLayout.current;
      pendingLayout.current = null;
      chooseLayout(code);
    }
    // Runs on every change of the rows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rows]);

  // Returning to the window goes to the agent that asked for the user.
  useEffect(() => {
    const onFocus = () => {
      const id = takeNotified((x) => byId.get(x)?.status === "waiting");
      if (id) select({ kind: "agent", id });
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [byId, select]);

  return {
    view,
    setView,
    select,
    showAgent,
    chooseLayout,
    /** A started agent's short id, selected when its row appears. */
    expectNew: (shortId: string) => (pendingNew.current = { shortId, at: Date.now() }),
    /** A layout to apply once enough agents are listed. */
    pendingLayout,
  };
}

export type Selection = ReturnType<typeof useSelection>;
