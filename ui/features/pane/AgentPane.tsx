// One agent's pane: header, tabs and the inspector column. The tab bodies and
// the inspector blocks' contents come with their own features; until then each
// shows its empty state.
import { EndedAgentView } from "../actions";
import { AgentArtifacts, ArtifactFocusContext, ArtifactSeenContext, type Artifact } from "../artifacts";
import type { Handoff } from "../handoff";
import { AgentConversation } from "../conversation";
import { AgentTerminal, focusTerminal } from "../terminal";
import { ExternalLink, ListTodo, MoreHorizontal, PanelRight, X } from "lucide-react";
import { useCallback, useContext, useEffect, useState, type ReactNode } from "react";
import { invoke } from "../../shell/commands";
import { ViewBoundary } from "../../shell/ViewBoundary";
import { devEnvOnce } from "../../shell/devEnv";
import { classNames, formatAge, formatCost, modelLabel } from "../../shell/format";
import type { AgentRow } from "../agents";
import type { LayoutStore, UiState } from "../layout";
import { ops } from "../layout";
import { useMoreToTheRight } from "./overflow";
import {
  Chip,
  DropdownMenu,
  InlineCode,
  hasCommand,
  type ConfirmRequest,
  type DropdownItem,
  NameEditor,
  STATUS_LABELS,
  StatusIcon,
  usageCommand,
} from "../parts";
import { RestartBadge, type RestartsStore } from "../restarts";
import { shortcutFor } from "../shortcuts";
import {
  ActivityFeed,
  orderSubagents,
  PaneWorkspaceTab,
  pickTasks,
  PromptIndex,
  SubagentList,
  TaskPanel,
  UnconnectedNotice,
  type PanelSession,
} from "../panels";
import { useTranscript, type JumpRequest } from "../conversation";
import { ProgressSection, showsProgress, type ProgressSession } from "../progress";
import { pendingItems, UpNextBlock, useSentAttention } from "../upnext";
import { UnderwayPill } from "../underway";
import type { AgentRequest, QueueEntry } from "../../shell/types";
import { agentActions, type ActionContext } from "./actions";
import { InspectorBlocks, type InspectorBlock } from "./InspectorBlocks";
import { attachableHere, fillPrompt, useAttachAllowed } from "./fill";
import { useTerminalProbe } from "./probe";
import { takeFocus, TurnFocusContext } from "./turnFocus";
import { closingText, ContextChipFace, contextReading, HostChip } from "./HeaderChips";
import { PluginChips } from "./PluginChips";
import { useMissionControl } from "./mission";
import { NameCard } from "./NameCard";

export type PaneTab = "main" | "conversation" | "artifacts" | "changes" | "run";

export function paneTabs(r: AgentRow): { id: PaneTab; label: string; key: string }[] {
  const tabs: { id: PaneTab; label: string; key: string }[] = [
    { id: "main", label: r.attachable && r.live ? "Terminal" : "Session", key: "1" },
    { id: "conversation", label: "Conversation", key: "2" },
    { id: "artifacts", label: "Artifacts", key: "3" },
  ];
  if ((r.session?.repo || r.session?.branch || r.codex) && !r.unplugged)
    tabs.push({ id: "changes", label: "Changes", key: "4" }, { id: "run", label: "Run", key: "5" });
  return tabs;
}

const TAB_KEYS: Record<string, PaneTab> = {
  "tab-terminal": "main",
  "tab-conversation": "conversation",
  "tab-artifacts": "artifacts",
  "tab-changes": "changes",
  "tab-run": "run",
};

interface Props extends ActionContext {
  agent: AgentRow;
  now: number;
  part?: "all" | "main" | "inspector";
  pane?: { active: boolean; onClose?: () => void };
  ui: UiState;
  layout: LayoutStore;
  restarts: RestartsStore;
  dense?: boolean;
  artifacts?: readonly Artifact[];
  onConfirm: (request: ConfirmRequest) => void;
  queue?: QueueEntry["queue"];
  handoff?: Handoff | null;
  request?: AgentRequest;
  closing?: boolean;
  pluginInstalled?: boolean;
  /** The agent's queue and sent log, and every agent, for its Up next block. */
  upNext?: { entry?: QueueEntry; agents: readonly AgentRow[] };
  /** Present while the agent's name is being edited. */
  rename?: { commit: (agent: AgentRow, text: string) => void; cancel: () => void };
  /** Buttons of the window that shows the pane, at the start of the header's actions. */
  headerActions?: ReactNode;
  /** The main window's "Move to its own window": opens the agent in a float window. */
  onFloat?: () => void;
  /** The colour of the agent's project, for its name card. */
  projectColor?: string;
  /** Set when the session runs older plugin files; reload asks it to load the new ones. */
  pluginBehind?: { reload: () => void };
}

export function AgentPane(p: Props) {
  const { agent: r } = p;
  const [tab, setTab] = useState<PaneTab>("main");
  const [tabRow, moreTabs] = useMoreToTheRight<HTMLElement>();
  const mission = useMissionControl();
  // A prompt picked in the index, and the turn the conversation shows at its top.
  const [jump, setJump] = useState<JumpRequest | null>(null);
  const [activeTurn, setActiveTurn] = useState<number | null>(null);
  // Only an agent that had ended when its pane first showed resumes by itself.
  const [autoResume] = useState(() => !r.cli);
  // A request to show one of this agent's artifacts opens its Artifacts tab.
  const artifactFocus = useContext(ArtifactFocusContext);
  const focusAt = artifactFocus?.sessionId === r.id ? artifactFocus.at : undefined;
  useEffect(() => {
    if (focusAt !== undefined) setTab("artifacts");
  }, [focusAt]);
  // A turn focus opens the conversation at that turn, or (preview, index -2) the actions menu.
  const turnFocus = useContext(TurnFocusContext);
  const [menuAt, setMenuAt] = useState<number | null>(null);
  useEffect(() => {
    if (!turnFocus || turnFocus.sessionId !== r.id || !takeFocus(r.id, "turn", turnFocus.at)) return;
    if (turnFocus.index === -2) {
      void devEnvOnce().then((env) => env.preview && setMenuAt(turnFocus.at));
      return;
    }
    setTab("conversation");
    if (turnFocus.index >= 0) setJump({ index: turnFocus.index, at: turnFocus.at });
  }, [turnFocus, r.id]);
  const tabs = paneTabs(r);
  const active = p.pane?.active ?? true;
  const compact = !!p.pane;
  const part = p.part ?? "all";
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      const id = shortcutFor(e);
      const t = id && TAB_KEYS[id];
      if (!t || !tabs.some((x) => x.id === t)) return;
      e.preventDefault();
      e.stopPropagation();
      setTab(t);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [active, tabs]);

  // The guide's signals open the Changes and Run tabs of the active pane.
  useEffect(() => {
    if (!active) return;
    const onTip = (e: Event) => {
      const detail = (e as CustomEvent).detail;
      if ((detail === "changes" || detail === "run") && tabs.some((x) => x.id === detail)) setTab(detail);
    };
    window.addEventListener("korvane:tip", onTip);
    return () => window.removeEventListener("korvane:tip", onTip);
  }, [active, tabs]);
  const here = attachableHere(r, useAttachAllowed());
  const showTerminal = useCallback(() => setTab("main"), []);
  useTerminalProbe(r.id, here, { showTab: setTab, toggleInspector: () => p.layout.apply(ops.toggleRight()) });

  // Stable, so that a tab switch does not redraw a long prompt index.
  const jumpTo = useCallback((turn: number) => {
    setTab("conversation");
    setJump({ index: turn, at: Date.now() });
  }, []);
  // The agent's terminal is attached in this pane: the conversation offers to reply there.
  const replyInTerminal = useCallback(() => {
    showTerminal();
    focusTerminal(r.id);
  }, [showTerminal, r.id]);
  const { onError } = p;
  const openClaudeLink = useCallback(
    (url: string) => void invoke("browser_open", { url }).catch((e) => onError(String(e))),
    [onError],
  );
  // Sends that arrive while the side column is hidden mark its toggle.
  const sendsWhileHidden = useSentAttention(p.upNext?.entry, !!p.ui.rightCollapsed);
  const seen = useContext(ArtifactSeenContext);
  const unseenArtifacts = seen?.unseen.get(r.id) ?? 0;
  const inspectorHidden = part === "main" || !!p.ui.rightCollapsed;
  const inspector = (
    <ViewBoundary name="The inspector" resetKey={r.id}>
      <Inspector
        agent={r}
        ui={p.ui}
        layout={p.layout}
        now={p.now}
        upNext={p.upNext}
        onError={p.onError}
        activeTurn={activeTurn}
        onJump={jumpTo}
      />
    </ViewBoundary>
  );
  if (part === "inspector")
    return (
      <div data-inspector={r.id} className="h-full w-[340px] shrink-0 pr-3 pb-3">
        {inspector}
      </div>
    );
  const s = r.session;
  const ctx = contextReading(r);
  const turn = r.status === "working" ? s?.turn : undefined;
  const fill = (text: string) =>
    fillPrompt({ agent: r, here, now: p.now, showTerminal, onNotice: p.onNotice, onError: p.onError }, text);
  return (
    <div
      data-pane-agent={r.id}
      data-mission={mission ? "on" : undefined}
      className="relative flex h-full min-h-0 w-full gap-3"
    >
      {mission && <NameCard agent={r} color={p.projectColor} />}
      <div
        className={classNames(
          "flex min-w-0 flex-1 flex-col overflow-hidden",
          compact && "rounded-lg border",
          compact && (active ? "border-brand-500 ring-1 ring-brand-500/40" : "border-line"),
        )}
      >
        <header className={classNames("shrink-0 px-4", compact ? "pt-2" : "pt-3")}>
          <div className="flex min-w-0 items-center gap-2">
            <StatusIcon status={r.status} size={compact ? 14 : 16} />
            <h1
              className={classNames(
                "truncate font-semibold",
                compact ? "text-[15px]" : "text-xl",
                !active && "opacity-70",
              )}
            >
              {p.rename ? (
                <NameEditor value={r.name} save={(t) => p.rename?.commit(r, t)} cancel={p.rename.cancel} />
              ) : (
                r.name
              )}
            </h1>
            {r.twin && <span className="font-mono text-xs text-ink-3">{r.twin}</span>}
            {!p.dense && <span className="shrink-0 text-[13px] text-ink-3">{STATUS_LABELS[r.status]}</span>}
            {p.closing && (
              <span data-closing className="shrink-0 rounded-full bg-panel-2 px-2 py-0.5 text-xs text-ink-2">
                {closingText(p.request)}
              </span>
            )}
            <RestartBadge store={p.restarts} sessionId={r.id} onError={p.onError} />
            {!compact && turn?.startedAt !== undefined && (
              <span className="truncate text-[13px] text-ink-3">
                · {formatAge(turn.startedAt, p.now)}
                {turn.prompt?.trim() && (
                  <>
                    {" "}
                    on “<InlineCode text={turn.prompt} max={80} />”
                  </>
                )}
              </span>
            )}
            <span className="ml-auto flex shrink-0 items-center gap-1">
              {p.headerActions}
              {!compact && <UnderwayPill />}
              {!compact && (
                <button
                  type="button"
                  title={`${p.ui.rightCollapsed ? "Show" : "Hide"} the inspector (Ctrl+Shift+Alt+0)`}
                  aria-label={p.ui.rightCollapsed ? "Show the inspector" : "Hide the inspector"}
                  onClick={() => p.layout.apply(ops.toggleRight())}
                  className="relative grid size-7 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
                >
                  <PanelRight size={16} />
                  {sendsWhileHidden && (
                    <span
                      data-attention
                      title="Up next sent a prompt"
                      className="absolute top-1 right-1 size-1.5 rounded-full bg-brand-500"
                    />
                  )}
                </button>
              )}
              <DropdownMenu
                key={menuAt ?? 0}
                startOpen={menuAt !== null}
                items={agentActions(r, p)}
                trigger={(toggle) => (
                  <button
                    type="button"
                    title="Session actions"
                    aria-label="Session actions"
                    onClick={toggle}
                    className="relative grid size-7 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
                  >
                    <MoreHorizontal size={16} />
                    {r.update && (
                      <span
                        title={`Claude Code ${r.update.to} is installed: Restart to Update`}
                        className="absolute top-1 right-1 size-1.5 rounded-full bg-brand-500"
                      />
                    )}
                  </button>
                )}
              />
              {p.onFloat && (
                <button
                  type="button"
                  title="Move to its own window"
                  aria-label="Move to its own window"
                  onClick={p.onFloat}
                  className="grid size-7 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
                >
                  <ExternalLink size={15} />
                </button>
              )}
              {p.pane?.onClose && (
                <button
                  type="button"
                  title="Close this pane"
                  aria-label="Close this pane"
                  onClick={p.pane.onClose}
                  className="grid size-7 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
                >
                  <X size={15} />
                </button>
              )}
            </span>
          </div>
          {!p.dense && (
            <div className={classNames("mt-2 flex gap-1.5", compact ? "overflow-x-auto" : "flex-wrap")}>
              <Chip
                title="Reveal in the file manager"
                onClick={() => invoke("reveal_path", { path: r.cwd }).catch((e) => p.onError(String(e)))}
              >
                {r.project}
              </Chip>
              {s?.branch && (
                <Chip
                  title="Copy the branch name"
                  onClick={() =>
                    invoke("copy_text", { text: s.branch! }).then(
                      () => p.onNotice(`Copied ${s.branch}`),
                      (e) => p.onError(String(e)),
                    )
                  }
                >
                  <span className="font-mono">{s.branch}</span>
                  {!!s.dirty && <span>±{s.dirty}</span>}
                </Chip>
              )}
              {typeof s?.model === "string" && (
                <Chip
                  title={hasCommand(s, "model") ? "Change the model: types /model" : undefined}
                  onClick={hasCommand(s, "model") ? () => fill("/model") : undefined}
                >
                  {modelLabel(s.model)}
                </Chip>
              )}
              {ctx !== undefined &&
                (contextItems(r, fill, p.onConfirm).length ? (
                  <DropdownMenu
                    align="left"
                    header={
                      ctx === null ? "Context updates after the next reply" : `Context ${Math.round(ctx)}% of usable`
                    }
                    items={contextItems(r, fill, p.onConfirm)}
                    trigger={(toggle) => <ContextChipFace reading={ctx} onClick={toggle} />}
                  />
                ) : (
                  <ContextChipFace reading={ctx} />
                ))}
              {typeof s?.cost === "number" && (
                <Chip
                  title={usageCommand(s) ? `Usage and limits: types ${usageCommand(s)}` : undefined}
                  onClick={usageCommand(s) ? () => fill(usageCommand(s)!) : undefined}
                >
                  {formatCost(s.cost).replace("$", "")}
                </Chip>
              )}
              <HostChip agent={r} />
              {r.unplugged && (
                <Chip
                  title={`Running in ${r.unplugged.via} without the Korvane plugin: its conversation is here, live status and the rest need the plugin.`}
                >
                  In {r.unplugged.via} · not connected
                </Chip>
              )}
              <PluginChips
                agent={r}
                pluginBehind={p.pluginBehind}
                fill={fill}
                copy={(text) =>
                  invoke("copy_text", { text }).then(
                    () => p.onNotice(`Copied ${text}`),
                    (e) => p.onError(String(e)),
                  )
                }
              />
            </div>
          )}
          {r.status === "waiting" && s?.waiting && (
            <div className="mt-2 rounded-md bg-amber-400/15 px-3 py-1.5 text-[13px] text-amber-900 dark:text-amber-200">
              {s.waiting.reason === "permission" ? "Waiting for a permission" : "Waiting for your answer"}
              {s.waiting.detail && <span className="ml-2 text-ink-2">{s.waiting.detail}</span>}
              {s.waiting.since !== undefined && (
                <span className="ml-2 text-ink-3">{formatAge(s.waiting.since, p.now)}</span>
              )}
            </div>
          )}
          <nav
            role="tablist"
            ref={tabRow}
            data-more={moreTabs || undefined}
            className={classNames(
              "@container mt-2 flex gap-1 overflow-x-auto border-b border-line [scrollbar-width:none] [&::-webkit-scrollbar]:hidden",
              // Tabs cut off at the right edge fade out there: the row scrolls to them.
              moreTabs && "[mask-image:linear-gradient(to_right,black_80%,transparent)]",
            )}
          >
            {tabs.map((t) => (
              <button
                key={t.id}
                role="tab"
                type="button"
                aria-selected={tab === t.id}
                onClick={() => setTab(t.id)}
                title={`${t.label} (Ctrl+${t.key})`}
                className={classNames(
                  "-mb-px border-b-2 px-2.5 py-1.5 text-[13px] whitespace-nowrap",
                  tab === t.id
                    ? "border-brand-500 font-semibold text-ink"
                    : "border-transparent text-ink-3 hover:text-ink-2",
                )}
              >
                {t.label}{" "}
                {t.id === "artifacts" && !!p.artifacts?.length && (
                  <TabCount count={p.artifacts.length} unseen={unseenArtifacts} />
                )}{" "}
                {/* A narrow pane keeps every tab in view: the keys move to the tooltip. */}
                <span className="text-[11px] text-ink-3 @max-[600px]:hidden">Ctrl+{t.key}</span>
              </button>
            ))}
          </nav>
        </header>
        <ViewBoundary name={`The ${tabs.find((t) => t.id === tab)?.label ?? "pane's"} tab`} resetKey={`${r.id}:${tab}`}>
          {tab === "changes" || tab === "run" ? (
            <div className="min-h-0 flex-1" data-tab={tab}>
              <PaneWorkspaceTab
                tab={tab}
                agent={r}
                queue={p.queue}
                onError={p.onError}
                onNotice={p.onNotice}
                confirm={p.onConfirm}
              />
            </div>
          ) : (
            <div className="grid min-h-0 flex-1 place-items-center p-6 text-center text-sm text-ink-3" data-tab={tab}>
              {tab === "conversation" ? (
                <AgentConversation
                  agent={r}
                  now={p.now}
                  jump={jump}
                  onActive={setActiveTurn}
                  onReply={here ? replyInTerminal : undefined}
                  onClaudeLink={openClaudeLink}
                />
              ) : tab === "artifacts" && p.artifacts?.length ? (
                <AgentArtifacts artifacts={p.artifacts} now={p.now} onError={p.onError} />
              ) : tab === "main" && r.attachable && r.live ? (
                <AgentTerminal agent={r} onCloseSession={p.actions ? () => p.actions?.close(r) : undefined} />
              ) : tab === "main" && r.unplugged ? (
                <UnconnectedNotice agent={r} installed={!!p.pluginInstalled} />
              ) : tab === "main" && p.actions ? (
                <EndedAgentView
                  agent={r}
                  now={p.now}
                  handoff={p.handoff}
                  request={p.request}
                  autoResume={autoResume}
                  onElsewhere={() => p.actions?.resumeElsewhere(r)}
                />
              ) : (
                tabBody(tab, r)
              )}
            </div>
          )}
        </ViewBoundary>
      </div>
      {!inspectorHidden && <div className="h-full w-[340px] shrink-0 pt-3 pr-3 pb-3">{inspector}</div>}
    </div>
  );
}

/** The number of the agent's artifacts on its tab, highlighted with the count of new ones. */
function TabCount({ count, unseen }: { count: number; unseen: number }) {
  return (
    <span
      data-tab-count
      title={unseen ? `${unseen} new` : undefined}
      className={classNames(
        "rounded-full px-1.5 text-[11px] tabular",
        unseen ? "bg-brand-500 font-semibold text-white" : "bg-panel-2 text-ink-3",
      )}
    >
      {unseen ? `${unseen} new` : count}
    </span>
  );
}

/** The context chip's items, each only when the session accepts its command. */
export function contextItems(
  r: AgentRow,
  fill: (text: string) => Promise<unknown>,
  confirm: (request: ConfirmRequest) => void,
): DropdownItem[] {
  const all: (DropdownItem & { command: string })[] = [
    {
      id: "compact",
      command: "compact",
      label: "Compact now",
      description: "Summarize the conversation to free space; Claude keeps going.",
      run: () => void fill("/compact"),
    },
    {
      id: "compact-focus",
      command: "compact",
      label: "Compact with focus…",
      description: "Type what the summary should keep, then press Enter.",
      run: () => void fill("/compact "),
    },
    {
      id: "context",
      command: "context",
      label: "What's filling it?",
      description: "A breakdown of what takes up the context: system, tools, files, messages.",
      run: () => void fill("/context"),
    },
    {
      id: "clear",
      command: "clear",
      label: "Start fresh",
      danger: true,
      description: "Clear this conversation; it stays resumable with claude --resume.",
      run: () =>
        confirm({
          title: `Start ${r.name} fresh?`,
          body: `Clears this conversation; it stays resumable with claude --resume ${r.id.slice(0, 8)}. This types /clear in its prompt box; press Enter there to do it.`,
          action: "Type /clear",
          run: async () => void (await fill("/clear")),
        }),
    },
  ];
  return all.filter((i) => hasCommand(r.session, i.command)).map(({ command: _command, ...item }) => item);
}

function tabBody(tab: PaneTab, r: AgentRow): string {
  if (tab === "main")
    return r.attachable && r.live
      ? "The terminal attaches here."
      : r.status === "ended"
        ? "This session has ended."
        : "This session runs outside Korvane.";
  return {
    conversation: "No conversation yet.",
    artifacts: "No artifacts yet.",
    changes: "No changes yet.",
    run: "No scripts yet.",
  }[tab];
}

function Inspector({
  agent: r,
  ui,
  layout,
  now,
  upNext,
  onError,
  activeTurn,
  onJump,
}: {
  agent: AgentRow;
  ui: UiState;
  layout: LayoutStore;
  now: number;
  upNext?: { entry?: QueueEntry; agents: readonly AgentRow[] };
  onError: (text: string) => void;
  activeTurn: number | null;
  onJump: (turn: number) => void;
}) {
  const transcript = useTranscript(r.id, r.cwd, r.session?.hasTranscript === true);
  const session = r.session as PanelSession | undefined;
  const tasks = pickTasks(session, transcript);
  const done = tasks.filter((t) => t.status === "completed").length;
  const subagents = session?.subagents ?? [];
  const pendingCount = r.unplugged || r.codex ? 0 : pendingItems(upNext?.entry).length;
  const blocks: InspectorBlock[] = [
    {
      id: "tasks",
      title: "Tasks",
      aside: tasks.length ? `${done}/${tasks.length}` : undefined,
      body: (
        <TaskPanel
          tasks={tasks}
          progress={
            showsProgress(session as ProgressSession | undefined, now) ? (
              <ProgressSection session={session as ProgressSession} now={now} />
            ) : undefined
          }
        />
      ),
    },
    {
      id: "upnext",
      title: "Up next",
      tone: "brand",
      icon: <ListTodo size={13} />,
      aside: pendingCount ? `${pendingCount} pending` : undefined,
      // Queued prompts are sent by the Claude Code plugin; nothing would ever send one to Codex.
      body: r.codex ? (
        <p className="text-ink-3">Up next sends prompts to Claude Code sessions only: type to Codex in its terminal.</p>
      ) : upNext ? (
        <UpNextBlock agent={r} entry={upNext.entry} agents={upNext.agents} onError={onError} />
      ) : (
        <p className="text-ink-3">
          {r.unplugged
            ? "Up next needs the Korvane plugin in this session: it is the plugin that submits queued prompts."
            : "Nothing queued."}
        </p>
      ),
    },
    {
      id: "prompts",
      title: "Prompts",
      grow: true,
      aside: transcript.turns.length || undefined,
      body: (
        <PromptIndex
          transcript={transcript}
          running={r.status === "working"}
          now={now}
          active={activeTurn}
          onJump={onJump}
        />
      ),
    },
    ...(subagents.length
      ? [
          {
            id: "subagents",
            title: "Subagents",
            aside: `${orderSubagents(subagents).running.length} running`,
            body: <SubagentList session={session} now={now} />,
          },
        ]
      : []),
    {
      id: "activity",
      title: "Activity",
      defaultCollapsed: true,
      aside: session?.activity?.length || undefined,
      body: <ActivityFeed session={session} now={now} />,
    },
  ];
  return (
    <InspectorBlocks
      blocks={blocks}
      order={ui.blockOrder}
      collapsed={ui.blockCollapsed}
      onCollapse={(id, folded) => layout.apply(ops.setBlockCollapsed(id, folded))}
      onOrder={(order) => layout.apply(ops.setBlockOrder(order))}
      onReset={() => layout.apply(ops.resetLayout())}
    />
  );
}
