// The root of the main window: the stores, the left column, the main area with
// one agent, a split or a view, and the overlays. Each concern lives in a hook
// or component of its own beside this file; this one wires them together.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { listen } from "../../shell/events";
import { assignSeriesColors } from "../../shell/format";
import { useStore } from "../../shell/store";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { useAgentActions, useRename, withName } from "../actions";
import type { AgentRow } from "../agents";
import { useTodayCost } from "../costs";
import {
  ArtifactFocusContext,
  ArtifactSeenContext,
  useArtifactNotices,
  useArtifactSeen,
  type Artifact,
} from "../artifacts";
import { useHandoffs } from "../handoff";
import { DEFAULT_SPLIT } from "../layout";
import { orderKey, renameKey } from "../order";
import { useMenuSelfTest } from "../menus";
import { agentMenu, TurnFocusContext, type TurnFocus } from "../pane";
import { useBrowserHost } from "../browserhost";
import { TooltipLayer, useToasts } from "../parts";
import { useQueueUpkeep, useSentAttention } from "../upnext";
import { LeftColumn } from "./LeftColumn";
import { MainArea } from "./MainArea";
import { FrameOverlays } from "./Overlays";
import { useDevSwitches } from "./useDevSwitches";
import { useFloats, useFrameStores } from "./useFrameStores";
import { useFrameKeys } from "./useFrameKeys";
import { useNavigationEvents } from "./useNavigationEvents";
import { useNavigationOrder } from "./useNavigationOrder";
import { useNoticeEvents } from "./useNoticeEvents";
import { useOnboarding } from "./useOnboarding";
import { useOverlays } from "./useOverlays";
import { usePalettePick } from "./usePalettePick";
import { usePaneRenderer } from "./usePaneRenderer";
import { usePluginBehind } from "./usePluginBehind";
import { shownAgents, viewBoundary } from "./selection";
import { useSelection } from "./useSelection";

export function MainFrame() {
  const { toasts, notify } = useToasts();
  const stores = useFrameStores(notify);
  const floats = useFloats();
  const agentsView = useStore(stores.agents);
  const seen = useArtifactSeen(agentsView.artifacts as Artifact[], agentsView.loaded);
  const orderView = useStore(stores.order);
  const layout = useStore(stores.layout);
  const ui = layout.state;
  const split = ui.split ?? DEFAULT_SPLIT;
  const applyUi = stores.layout.apply;
  const overlays = useOverlays();
  const todayCost = useTodayCost(stores.costs, agentsView.now);

  // A renamed agent keeps its place in the sidebar: the order follows its new key (and back, when the name is not taken).
  const followRename = useCallback(
    (a: AgentRow, old: string, name: string) =>
      stores.order.change((o) => renameKey(o, a, orderKey(withName(a, old)), orderKey(withName(a, name)))),
    [stores],
  );
  const renaming = useRename(agentsView.agents, agentsView.now, followRename, (t) => notify(t, "error"));
  const rows = renaming.agents;
  const byId = useMemo(() => new Map(rows.map((r) => [r.id, r])), [rows]);
  const renamedElsewhere = useRef({ byId, followRename });
  renamedElsewhere.current = { byId, followRename };
  useEffect(
    () =>
      listen("korvane://renamed", ({ id, old, name }) => {
        const row = renamedElsewhere.current.byId.get(id);
        if (row) renamedElsewhere.current.followRename(row, old, name);
      }),
    [],
  );
  const order = useNavigationOrder(rows, orderView.flat);
  const { navigation } = order;
  const onError = useCallback((text: string) => notify(text, "error"), [notify]);
  const onNotice = useCallback((text: string) => notify(text), [notify]);
  const acts = useAgentActions({ rows, notify, confirm: overlays.setConfirmReq });
  useQueueUpkeep(agentsView.queues, agentsView.superseded);
  const ctx = useMemo(() => ({ onError, onNotice, actions: acts.actions }), [onError, onNotice, acts.actions]);
  useMenuSelfTest(agentsView.loaded && agentsView.cliReady, rows, (r) => agentMenu(r, ctx));

  useEffect(() => stores.order.setRows(rows, agentsView.cliReady), [stores, rows, agentsView.cliReady]);

  const selection = useSelection({ stores, agentsView, orderView, rows, byId, navigation, floats });
  const handoffs = useHandoffs((p) => selection.select({ kind: "agent", id: p.to }));
  const { artifactFocus, setArtifactFocus, openArtifact } = useNavigationEvents(stores, floats, selection);
  const [turnFocus, setTurnFocus] = useState<TurnFocus | null>(null);
  const preview = useDevSwitches({
    selection,
    applyUi,
    setSort: order.setSort,
    setPalette: overlays.setPalette,
    setTurnFocus,
    setArtifactFocus,
  });

  // Group colours follow the sidebar order.
  assignSeriesColors(orderView.groups.map((g) => g.label));

  useOnboarding({ preview, layout, agentsView, rows, applyUi, setTour: overlays.setTour });
  const onPick = usePalettePick(selection, overlays, openArtifact, notify);
  useArtifactNotices(
    agentsView.artifacts as Artifact[],
    agentsView.loaded,
    shownAgents(selection.view, split, floats),
    (text, open) => notify(text, "info", { label: "Open", run: open }),
    openArtifact,
  );
  useBrowserHost(notify);
  useNoticeEvents(notify);
  const closeAgent = useCallback(
    (id: string) => {
      const r = byId.get(id);
      if (r) acts.actions.close(r);
    },
    [byId, acts.actions],
  );
  useFrameKeys({ navigation, split, selection, overlays, applyUi, notify, closeAgent });

  const plugin = usePluginBehind(rows, notify);
  const { paneFor, shownPane } = usePaneRenderer({
    stores,
    agentsView,
    orderView,
    ui,
    rows,
    floats,
    handoffs,
    acts,
    renaming,
    plugin,
    ctx,
    onConfirm: overlays.setConfirmReq,
  });
  const { view, select } = selection;
  const selected = view?.kind === "agent" ? byId.get(view.id) : undefined;
  const sendsWhileHidden = useSentAttention(selected && agentsView.queues[selected.id], !!ui.rightCollapsed);
  const selectAgent = (id: string) => select({ kind: "agent", id });

  return (
    <TooltipLayer>
      <div className="flex h-full bg-sidebar text-ink" data-frame>
        <LeftColumn
          stores={stores}
          seen={seen}
          ui={ui}
          agentsView={agentsView}
          orderView={orderView}
          rows={rows}
          order={order}
          selection={selection}
          plugin={plugin}
          ctx={ctx}
          notify={notify}
          onNew={overlays.openNewAgent}
          onShortcuts={() => overlays.setShortcutsOpen(true)}
          onClearEnded={acts.clearEnded}
          todayCost={todayCost}
          closing={acts.closing}
        />
        <main
          data-root="main"
          className="min-w-0 flex-1 border-l border-line bg-panel"
          data-rail={ui.leftCollapsed ? "" : undefined}
        >
          <ArtifactSeenContext.Provider value={seen}>
            <ArtifactFocusContext.Provider value={artifactFocus}>
              <TurnFocusContext.Provider value={turnFocus}>
                <ViewBoundary {...viewBoundary(view)}>
                  <MainArea
                    view={view}
                    selected={selected}
                    split={split}
                    ui={ui}
                    rows={rows}
                    byId={byId}
                    navigation={navigation}
                    agentsView={agentsView}
                    orderView={orderView}
                    seen={seen}
                    applyUi={applyUi}
                    onSelect={selectAgent}
                    onLayout={selection.chooseLayout}
                    onError={onError}
                    paneFor={paneFor}
                    shownPane={shownPane}
                    sendsWhileHidden={sendsWhileHidden}
                    onStartAgent={() => overlays.openNewAgent()}
                    costReports={stores.costs}
                  />
                </ViewBoundary>
              </TurnFocusContext.Provider>
            </ArtifactFocusContext.Provider>
          </ArtifactSeenContext.Provider>
        </main>
        <FrameOverlays
          overlays={overlays}
          rows={rows}
          agentsView={agentsView}
          orderView={orderView}
          acts={acts}
          applyUi={applyUi}
          selection={selection}
          toasts={toasts}
          notify={notify}
          onPick={onPick}
        />
      </div>
    </TooltipLayer>
  );
}
