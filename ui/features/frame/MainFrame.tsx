// The root of the main window: the stores, the left column, the main area with
// one agent, a split or a view, and the overlays; and the glue between them.
import { useAgentActions, useRename } from "../actions";
import {
  ArtifactFocusContext,
  ArtifactSeenContext,
  ArtifactsView,
  useArtifactSeen,
  type Artifact,
  type ArtifactFocusRequest,
} from "../artifacts";
import { CostsPage } from "../costs";
import { AgentsMap } from "../agentsmap";
import { PluginInstallPanel } from "../plugin";
import { PanelRight } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { devEnvOnce, isSet } from "../../shell/devEnv";
import { assignSeriesColors, classNames, seriesColor } from "../../shell/format";
import { useStore } from "../../shell/store";
import { useEvent } from "../../shell/useEvent";
import { createAgentStore, takeNotified, type AgentRow } from "../agents";
import { LinkConfirm } from "../links";
import {
  changeLayout,
  createLayoutStore,
  DEFAULT_SPLIT,
  LAYOUT_CHOICES,
  ops,
  parseFocusRequest,
  pruneSplit,
  showInSplit,
  SplitView,
  toggleTarget,
  ViewMenu,
  type LayoutCode,
} from "../layout";
import { TrustDialog, useHandoffs } from "../handoff";
import { HostMenu, setMenuErrorSink, startMenuRouting } from "../menus";
import { NewAgentDialog } from "../newagent";
import { onboardingState, WelcomeTour } from "../onboarding";
import { createOrderStore } from "../order";
import { buildHits, CommandPalette, VIEW_TITLES, type PaletteTarget, type View } from "../palette";
import { AgentPane, agentMenu, PanePicker } from "../pane";
import { ConfirmDialog, TooltipLayer, type ConfirmRequest } from "../parts";
import { MainPanels } from "../panels";
import { isPluginBehind, reloadNotice, reloadPlugin, usePluginChangedAt } from "../plugin";
import { createRestartsStore } from "../restarts";
import { UnderwayPill } from "../underway";
import { UpNextView, useQueueUpkeep } from "../upnext";
import { isArrowShortcut, leaveToField, shortcutFor, ShortcutsDialog } from "../shortcuts";
import {
  readSort,
  recentOrder,
  Sidebar,
  SidebarFooter,
  SidebarRail,
  writeSort,
  type MainView,
  type SidebarSort,
} from "../sidebar";
import { fileName, layoutCandidates, needsList, neighbour, NEW_AGENT_TTL_MS, pendingMatch } from "./selection";
import { ToastStack, useToasts } from "./Toasts";
import {
  dockIntoSplit,
  dockTarget,
  dropFloated,
  floatAgent,
  FloatedPane,
  movePanesAction,
  useFloatedTerminals,
} from "../windows";

function desktopNotice(title: string, body: string) {
  try {
    if (typeof Notification === "undefined") return;
    const show = () => new Notification(title, { body });
    if (Notification.permission === "granted") show();
    else if (Notification.permission === "default")
      void Notification.requestPermission().then(
        (p) => p === "granted" && show(),
        () => {},
      );
  } catch {
    // Notices are a courtesy; nothing to report.
  }
}

// The main window keeps no copy of names of its own: the rows carry them.
const noRenameEcho = () => {};

export function MainFrame() {
  const [stores] = useState(() => ({
    agents: createAgentStore({ notice: (n) => desktopNotice(n.title, n.body) }),
    order: createOrderStore(),
    layout: createLayoutStore(),
    restarts: createRestartsStore(),
  }));
  const { toasts, notify } = useToasts();
  const pluginChangedAt = usePluginChangedAt();
  const agentsView = useStore(stores.agents);
  const seen = useArtifactSeen(agentsView.artifacts as Artifact[], agentsView.loaded);
  const [artifactFocus, setArtifactFocus] = useState<ArtifactFocusRequest | null>(null);
  const orderView = useStore(stores.order);
  // Each agent's project colour, for the name card its pane shows.
  const projectColors = useMemo(() => {
    const colors = new Map<string, string>();
    for (const node of orderView.tree) {
      // The sidebar's colours: a project's own, else its folder group's.
      if (node.kind === "space")
        for (const g of node.groups) for (const a of g.agents) colors.set(a.id, node.space.color);
      else for (const a of node.group.agents) colors.set(a.id, seriesColor(node.group.label));
    }
    return colors;
  }, [orderView.tree]);
  const layout = useStore(stores.layout);
  const ui = layout.state;
  const split = ui.split ?? DEFAULT_SPLIT;
  const [view, setView] = useState<MainView | null>(null);
  const [sort, setSortState] = useState<SidebarSort>(() => readSort());
  const [palette, setPalette] = useState<string | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [tour, setTour] = useState<number | null>(null);
  const [confirmReq, setConfirmReq] = useState<ConfirmRequest | null>(null);
  const [preview, setPreview] = useState(true);
  const [floats, setFloats] = useState<string[]>([]);
  const pendingNew = useRef<{ shortId: string; at: number } | null>(null);
  const pendingLayout = useRef<LayoutCode | null>(null);
  const lastFocus = useRef(0);

  const renaming = useRename(agentsView.agents, agentsView.now, noRenameEcho, (t) => notify(t, "error"));
  const rows = renaming.agents;
  const byId = useMemo(() => new Map(rows.map((r) => [r.id, r])), [rows]);
  const navigation = useMemo(
    () => (sort === "recent" ? recentOrder(rows) : orderView.flat),
    [sort, rows, orderView.flat],
  );
  const numbers = useMemo(() => new Map(navigation.map((r, i) => [r.id, i + 1])), [navigation]);
  const onError = useCallback((text: string) => notify(text, "error"), [notify]);
  const onNotice = useCallback((text: string) => notify(text), [notify]);
  const acts = useAgentActions({ rows, notify, confirm: setConfirmReq });
  useQueueUpkeep(agentsView.queues, agentsView.superseded);
  const ctx = useMemo(() => ({ onError, onNotice, actions: acts.actions }), [onError, onNotice, acts.actions]);
  const [newAgent, setNewAgent] = useState<{ open: boolean; cwd?: string }>({ open: false });
  const openNewAgent = useCallback((cwd?: string) => setNewAgent({ open: true, cwd }), []);

  useEffect(() => {
    const stops = [
      stores.agents.start(),
      stores.order.start(),
      stores.layout.start(),
      stores.restarts.start(),
      startMenuRouting(),
    ];
    setMenuErrorSink((t) => notify(t, "error"));
    invoke("floats").then(
      (f) => Array.isArray(f) && setFloats(f),
      () => {},
    );
    return () => stops.forEach((s) => s());
  }, [stores, notify]);

  useEffect(() => stores.order.setRows(rows, agentsView.cliReady), [stores, rows, agentsView.cliReady]);

  const setSort = (mode: SidebarSort) => {
    setSortState(mode);
    writeSort(mode);
  };
  const applyUi = stores.layout.apply;

  const select = useCallback(
    (v: MainView) => {
      setView(v);
      if (v.kind === "agent") applyUi(ops.setSplit((s) => showInSplit(s ?? DEFAULT_SPLIT, v.id)));
    },
    [applyUi],
  );
  const handoffs = useHandoffs((p) => select({ kind: "agent", id: p.to }));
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

  // Developer and preview switches, once.
  useEffect(() => {
    void devEnvOnce().then((env) => {
      setPreview(!!env.preview);
      if (env.select) select({ kind: "agent", id: env.select });
      const v = env.view ?? "";
      if (["agents", "costs", "artifacts", "queue"].includes(v)) setView({ kind: v as View });
      else if (v.startsWith("search")) setTimeout(() => setPalette(v.slice(7)), 1500);
      else if (v.startsWith("split:")) {
        const [, code, extra] = v.split(":");
        if (LAYOUT_CHOICES.some((c) => c.code === code)) pendingLayout.current = code as LayoutCode;
        if (extra) applyUi(ops.toggleDensePanes());
      }
      if (env.sort === "recent" || env.sort === "order") setSort(env.sort);
      if (isSet(env.rail)) applyUi(ops.toggleLeft());
      if (isSet(env.inspectorHidden)) applyUi(ops.toggleRight());
      if (typeof env.tip === "string" && env.tip)
        setTimeout(() => window.dispatchEvent(new CustomEvent("korvane:tip", { detail: env.tip })), 3500);
    });
    // Applied once, after mounting.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Selection rules: first choice, successor, a just-started agent, a pending layout.
  useEffect(() => {
    if (!view && orderView.ready && agentsView.cliReady && orderView.flat.length)
      select({ kind: "agent", id: orderView.flat[0].id });
  }, [view, orderView.ready, orderView.flat, agentsView.cliReady, select]);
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

  // Group colours follow the sidebar order.
  assignSeriesColors(orderView.groups.map((g) => g.label));

  // Onboarding.
  useEffect(() => {
    if (preview) return;
    const d = onboardingState(layout.loaded, agentsView.loaded && agentsView.cliReady, ui.onboarded, rows);
    if (d === "show") setTour((t) => t ?? 0);
    else if (d === "done") applyUi(ops.setOnboarded());
  }, [preview, layout.loaded, agentsView.loaded, agentsView.cliReady, ui.onboarded, rows, applyUi]);

  // Returning to the window goes to the agent that asked for the user.
  useEffect(() => {
    const onFocus = () => {
      const id = takeNotified((x) => byId.get(x)?.status === "waiting");
      if (id) select({ kind: "agent", id });
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [byId, select]);

  useEvent("korvane://shortcuts", () => setShortcutsOpen(true));
  useEvent("korvane://new-agent", () => openNewAgent());
  useEvent("korvane://welcome", () => setTour(0));
  useEvent("korvane://floats", (f) => Array.isArray(f) && setFloats(f));
  useEvent("korvane://float-docked", (p) => {
    const t = dockTarget(p);
    if (t?.kind === "view") setView({ kind: t.view });
    else if (t) {
      applyUi(ops.setSplit((s) => (s ? dockIntoSplit(s, t.id) : s)));
      select({ kind: "agent", id: t.id });
    }
  });
  useFloatedTerminals(floats, (newly) => {
    const before = stores.layout.get().state.split;
    const after = before && dropFloated(before, newly);
    if (!after || after === before) return;
    applyUi(ops.setSplit(() => after));
    const first = after.panes.find((id) => id !== null);
    if (first) setView({ kind: "agent", id: first });
  });
  useEvent("korvane://navigate", (p) => {
    if (p?.kind === "agent" && p.id) select({ kind: "agent", id: p.id });
    else if (p && ["agents", "costs", "queue", "artifacts"].includes(p.kind)) setView({ kind: p.kind as View });
  });
  useEvent("korvane://palette-pick", (t) => onPick(t as PaletteTarget));
  useEvent("korvane://resumed", (p) =>
    notify(`Back online: ${p?.name || "an agent"} carries on where the connection dropped`),
  );
  useEvent("korvane://update-none", (v) => notify(`You're up to date: Korvane ${v} is the latest version.`));
  useEvent("korvane://update-error", (e) => notify(`Could not check for updates: ${e}`, "error"));
  useEvent("korvane://download", (p) => {
    if (!p?.success) notify("The download failed.", "error");
    else
      notify(
        `Saved ${fileName(p.path)} to Downloads.`,
        "info",
        p.path ? { label: "Show in Files", run: () => void invoke("reveal_path", { path: p.path! }) } : undefined,
      );
  });
  useEvent("korvane://scheduler", (p) => {
    const n = p?.name || (p?.sessionId ?? "").slice(0, 8);
    if (p?.state === "resumed") notify(`Resumed ${n} to run its scheduled Up next item.`);
    else if (p?.state === "error")
      notify(
        `Could not resume ${n} for its scheduled item: ${p.error || "unknown error"}. Korvane retries in 10 minutes.`,
        "error",
      );
  });
  useEvent("korvane://focus", (p) => {
    const f = parseFocusRequest(p, lastFocus.current, Date.now());
    if (!f) return;
    lastFocus.current = f.at;
    select({ kind: "agent", id: f.sessionId });
    setArtifactFocus(f);
  });

  const onPick = (t: PaletteTarget) => {
    switch (t.kind) {
      case "window":
        invoke("window_focus", { label: t.label }).catch(() => {});
        break;
      case "new-window":
        invoke("grid_new", { sessions: [] }).catch(() => {});
        break;
      case "agent":
        showAgent({ kind: "agent", id: t.id });
        break;
      case "view":
        setView({ kind: t.view });
        break;
      case "shortcuts":
        setShortcutsOpen(true);
        break;
      case "artifact":
        select({ kind: "agent", id: t.sessionId });
        break;
      case "new-agent":
        openNewAgent();
        break;
    }
  };

  // The main window's keys.
  const keyState = useRef({ navigation, view, split, rows });
  keyState.current = { navigation, view, split, rows };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const id = shortcutFor(e);
      if (!id) return;
      const { navigation: nav, view: v, split: sp } = keyState.current;
      const current = v?.kind === "agent" ? v.id : undefined;
      if (isArrowShortcut(id)) {
        if (leaveToField(id, e, e.target)) return;
        e.preventDefault();
        e.stopPropagation();
        const list = id.startsWith("needs") ? needsList(nav, new Set()) : nav;
        if (id.startsWith("needs") && !list.length) {
          notify("Nobody needs you right now.");
          return;
        }
        const next = neighbour(list, current, id.endsWith("next") ? 1 : -1);
        if (next) select({ kind: "agent", id: next.id });
        return;
      }
      const act: Record<string, () => void> = {
        "agent-n": () => {
          const r = nav[Number(e.code.slice(5)) - 1];
          if (r) select({ kind: "agent", id: r.id });
          else throw "unhandled";
        },
        "new-agent": () => openNewAgentRef.current(),
        search: () => setPalette((p) => (p === null ? "" : null)),
        "view-agents": () => setView({ kind: "agents" }),
        "view-costs": () => setView({ kind: "costs" }),
        "view-artifacts": () => setView({ kind: "artifacts" }),
        "view-queue": () => setView({ kind: "queue" }),
        "toggle-sidebar": () => applyUi(ops.toggleLeft()),
        "toggle-inspector": () => applyUi(ops.toggleRight()),
        "focus-mode": () => applyUi(ops.toggleFocus()),
        "split-toggle": () => chooseLayoutRef.current(toggleTarget(sp)),
        "text-bigger": () => applyUi(ops.stepText(1)),
        "text-smaller": () => applyUi(ops.stepText(-1)),
        shortcuts: () => setShortcutsOpen(true),
      };
      const run = act[id];
      if (!run) return;
      try {
        run();
        e.preventDefault();
      } catch {
        // A number without a row keeps the key's own meaning.
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [applyUi, notify, select]);
  const openNewAgentRef = useRef(openNewAgent);
  openNewAgentRef.current = openNewAgent;
  const chooseLayoutRef = useRef(chooseLayout);
  chooseLayoutRef.current = chooseLayout;

  const selected = view?.kind === "agent" ? byId.get(view.id) : undefined;
  const unplugged = rows.filter((r) => r.unplugged);
  const behind = rows.filter((r) => isPluginBehind(r, pluginChangedAt)).map((r) => r.id);
  const reloadBehind = (ids: string[]) =>
    reloadPlugin(ids).then(
      (n) => notify(reloadNotice(n)),
      (e) => notify(String(e), "error"),
    );
  const paneFor = (
    r: AgentRow,
    pane?: { active: boolean; onClose?: () => void },
    part?: "all" | "main" | "inspector",
  ) => (
    <AgentPane
      key={`${r.id}-${part ?? "all"}`}
      agent={r}
      projectColor={projectColors.get(r.id)}
      artifacts={agentsView.artifacts.filter((a) => a.sessionId === r.id) as Artifact[]}
      now={agentsView.now}
      part={part}
      pane={pane}
      ui={ui}
      layout={stores.layout}
      restarts={stores.restarts}
      dense={!!pane && ui.densePanes}
      onConfirm={setConfirmReq}
      queue={agentsView.queues[r.id]?.queue}
      handoff={handoffs.find((h) => h.sessionId === r.id)}
      request={agentsView.requests[r.id]}
      closing={acts.closing.has(r.id)}
      rename={renaming.editing === r.id ? renaming : undefined}
      upNext={{ entry: agentsView.queues[r.id], agents: rows }}
      pluginInstalled={agentsView.pluginInstalled}
      pluginBehind={behind.includes(r.id) ? { reload: () => void reloadBehind([r.id]) } : undefined}
      onFloat={() => floatAgent(r, onError)}
      {...ctx}
    />
  );

  // A floated agent's pane here holds only a placeholder.
  const shownPane: typeof paneFor = (r, pane, part) =>
    floats.includes(r.id) && part !== "inspector" ? (
      <FloatedPane agent={r} onError={onError} />
    ) : (
      paneFor(r, pane, part)
    );

  let main;
  if (view?.kind === "costs")
    main = <CostsPage agents={rows} limits={agentsView.rateLimits} onJump={(id) => select({ kind: "agent", id })} />;
  else if (view?.kind === "queue")
    main = (
      <UpNextView
        queues={agentsView.queues}
        agents={rows}
        now={agentsView.now}
        onJump={(id) => select({ kind: "agent", id })}
        onError={onError}
      />
    );
  else if (view?.kind === "artifacts")
    main = (
      <ArtifactsView
        artifacts={agentsView.artifacts as Artifact[]}
        agents={rows}
        now={agentsView.now}
        isUnseen={seen.isUnseen}
        markSeen={seen.markSeen}
        onError={onError}
      />
    );
  else if (view?.kind === "agents")
    main = (
      <AgentsMap
        tree={orderView.tree}
        agents={rows}
        queues={agentsView.queues}
        onJump={(id) => select({ kind: "agent", id })}
      />
    );
  else if (view && view.kind !== "agent")
    main = (
      <div className="grid h-full place-items-center text-sm text-ink-3" data-view={view.kind}>
        <div className="text-center">
          <h1 className="text-lg font-semibold text-ink">{VIEW_TITLES[view.kind]}</h1>
          <p className="mt-1">Nothing here yet.</p>
        </div>
      </div>
    );
  else if (selected && split.layout === "1") main = <div className="h-full pt-1 pl-1">{shownPane(selected)}</div>;
  else if (selected)
    main = (
      <div className="flex h-full flex-col">
        <div className="flex h-11 shrink-0 items-center justify-end gap-1 px-3">
          <UnderwayPill />
          <ViewMenu
            shortcut={"Ctrl+Shift+\\"}
            current={split.layout}
            onLayout={chooseLayout}
            scale={ui.textScale ?? 1}
            onStep={(s) => applyUi(ops.stepText(s))}
            onMoveToWindow={movePanesAction(split, onError)}
          />
          <button
            type="button"
            title={`${ui.rightCollapsed ? "Show" : "Hide"} the inspector (Ctrl+Shift+Alt+0)`}
            aria-label={ui.rightCollapsed ? "Show the inspector" : "Hide the inspector"}
            onClick={() => applyUi(ops.toggleRight())}
            className="grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
          >
            <PanelRight size={16} />
          </button>
        </div>
        <div className="flex min-h-0 flex-1 gap-3 px-3 pb-3">
          <div className="min-w-0 flex-1">
            <SplitView
              layout={split.layout}
              ratios={split.ratios}
              onRatios={(ratios) => applyUi(ops.setSplit((s) => (s ? { ...s, ratios } : s)))}
              pane={(i) => {
                const id = split.panes[i];
                const r = id ? byId.get(id) : undefined;
                const active = i === split.active;
                if (!r)
                  return (
                    <PanePicker
                      active={active}
                      hint={active ? "Or click one in the sidebar." : "Click here, then pick one in the sidebar."}
                      offered={navigation.filter((a) => !split.panes.includes(a.id))}
                      onActivate={() => applyUi(ops.setSplit((s) => (s ? { ...s, active: i } : s)))}
                      onPick={(a) => {
                        applyUi(ops.setSplit((s) => (s ? { ...s, active: i } : s)));
                        select({ kind: "agent", id: a });
                      }}
                    />
                  );
                return (
                  <div className="h-full p-1" onMouseDownCapture={() => !active && select({ kind: "agent", id: r.id })}>
                    {shownPane(
                      r,
                      {
                        active,
                        onClose: () =>
                          applyUi(
                            ops.setSplit((s) => (s ? { ...s, panes: s.panes.map((p, j) => (j === i ? null : p)) } : s)),
                          ),
                      },
                      "main",
                    )}
                  </div>
                );
              }}
            />
          </div>
          {!ui.rightCollapsed && paneFor(selected, undefined, "inspector")}
        </div>
      </div>
    );
  else main = <EmptyState pluginInstalled={agentsView.pluginInstalled} />;

  const hits = palette !== null ? buildHits(rows, agentsView.artifacts, agentsView.queues, orderView.groups) : [];
  return (
    <TooltipLayer>
      <div className="flex h-full bg-sidebar text-ink" data-frame>
        <div
          className={classNames(
            "h-full shrink-0 transition-[width] duration-200 ease-out motion-reduce:transition-none",
            ui.leftCollapsed ? "w-11" : "w-[272px]",
          )}
        >
          {ui.leftCollapsed ? (
            <SidebarRail
              rows={navigation}
              view={view}
              numbers={numbers}
              onSelect={showAgent}
              onCollapse={() => applyUi(ops.toggleLeft())}
              onShortcuts={() => setShortcutsOpen(true)}
            />
          ) : (
            <Sidebar
              order={stores.order}
              tree={orderView.tree}
              suggestion={orderView.suggestions[0]}
              recent={sort === "recent" ? navigation : []}
              numbers={numbers}
              sort={sort}
              onSort={setSort}
              view={view}
              now={agentsView.now}
              queues={agentsView.queues}
              artifactCount={agentsView.artifacts.length}
              onSelect={showAgent}
              onNew={(cwd) => openNewAgent(cwd?.startsWith("/") ? cwd : undefined)}
              onFloatView={(kind) =>
                invoke("float_open", { sessionId: `view-${kind}`, title: VIEW_TITLES[kind] }).catch((e) =>
                  notify(String(e), "error"),
                )
              }
              onCollapse={() => applyUi(ops.toggleLeft())}
              onClearEnded={acts.clearEnded}
              agentMenu={(r) => agentMenu(r, ctx)}
              footer={
                <SidebarFooter
                  rateLimits={agentsView.rateLimits}
                  now={agentsView.now}
                  pluginBehind={{ count: behind.length, reload: () => void reloadBehind(behind) }}
                  unplugged={{
                    installed: agentsView.pluginInstalled,
                    count: unplugged.length,
                    open: () => unplugged[0] && select({ kind: "agent", id: unplugged[0].id }),
                  }}
                  onCosts={() => setView({ kind: "costs" })}
                  onShortcuts={() => setShortcutsOpen(true)}
                />
              }
            />
          )}
        </div>
        <main
          data-root="main"
          className="min-w-0 flex-1 border-l border-line bg-panel"
          data-rail={ui.leftCollapsed ? "" : undefined}
        >
          <ArtifactSeenContext.Provider value={seen}>
            <ArtifactFocusContext.Provider value={artifactFocus}>{main}</ArtifactFocusContext.Provider>
          </ArtifactSeenContext.Provider>
        </main>
        {confirmReq && <ConfirmDialog request={confirmReq} onDone={() => setConfirmReq(null)} />}
        <NewAgentDialog
          open={newAgent.open}
          initialCwd={newAgent.cwd}
          agents={rows}
          onClose={() => setNewAgent((n) => ({ ...n, open: false }))}
          onCreated={(answer) => {
            if (answer) pendingNew.current = { shortId: answer, at: Date.now() };
          }}
        />
        <TrustDialog ask={acts.trustAsk} onRetry={acts.trustRetry} onCancel={acts.trustCancel} />
        {tour !== null && (
          <WelcomeTour
            start={tour}
            rows={rows}
            pluginInstalled={agentsView.pluginInstalled}
            onNewAgent={() => openNewAgent()}
            onClose={(id, underway) => {
              applyUi(ops.setOnboarded());
              setTour(null);
              if (id) select({ kind: "agent", id });
              if (underway)
                setTimeout(() => window.dispatchEvent(new CustomEvent("korvane:tip", { detail: "underway" })), 400);
            }}
          />
        )}
        <ToastStack toasts={toasts} />
        <LinkConfirm />
        {shortcutsOpen && <ShortcutsDialog onClose={() => setShortcutsOpen(false)} />}
        {palette !== null && (
          <CommandPalette
            initialQuery={palette}
            hits={hits}
            rows={rows}
            label="main"
            onClose={() => setPalette(null)}
            onPick={onPick}
          />
        )}
        <HostMenu />
        <MainPanels rows={rows} tourOpen={tour !== null} notify={notify} />
      </div>
    </TooltipLayer>
  );
}

function EmptyState({ pluginInstalled }: { pluginInstalled: boolean }) {
  return (
    <div data-empty className="relative flex h-full flex-col items-center justify-center gap-3 px-8 text-center">
      <div className="absolute top-3 right-3">
        <UnderwayPill />
      </div>
      <img src="/icon.png" alt="" width={64} height={64} className="rounded-2xl opacity-90" />
      <h1 className="text-lg font-semibold">
        {pluginInstalled ? "Your fleet is quiet" : "Connect your Claude Code sessions"}
      </h1>
      <p className="max-w-md text-sm text-ink-3">
        {pluginInstalled
          ? "Agents appear here as soon as a Claude Code session with the Korvane plugin starts, or when you start one."
          : "Korvane shows every Claude Code session that runs its plugin. Install it once and your sessions appear here."}
      </p>
      <PluginInstallPanel installed={pluginInstalled} className="mt-2 w-full max-w-md text-left" />
    </div>
  );
}
