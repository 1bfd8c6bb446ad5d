// The left column of the main window: views, the agents grouped by project in
// the user's order (or by recent activity), and the footer. The agent list
// draws only the items in view, so a long list stays cheap.
import { PanelLeftClose, Plus } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { AgentRequest, QueueEntry } from "../../shell/types";
import type { AgentRow } from "../agents";
import type { MenuItem } from "../menus";
import {
  createSpace,
  dismiss,
  type AgentGroup,
  type GroupSuggestion,
  type OrderStore,
  type SidebarNode,
} from "../order";
import type { View } from "../palette";
import { SidebarUpdate } from "../panels";
import { keysText, primaryKeys } from "../shortcuts";
import { AgentList } from "./AgentList";
import { flatItems, type ListItem } from "./items";
import { itemViews } from "./itemViews";
import { ListHeader } from "./ListHeader";
import { readFolded, toggleFolded, type SidebarSort } from "./prefs";
import { SuggestionCard } from "./SuggestionCard";
import { useProjectMenus } from "./useProjectMenus";
import { ViewNav } from "./ViewNav";
import { artifactsPill, scheduledCount } from "./badges";
import type { MainView } from "./views";

export interface SidebarProps {
  order: OrderStore;
  tree: SidebarNode[];
  suggestion?: GroupSuggestion;
  recent: AgentRow[];
  numbers: Map<string, number>;
  sort: SidebarSort;
  onSort: (mode: SidebarSort) => void;
  view: MainView | null;
  now: number;
  queues: Record<string, QueueEntry>;
  artifactCount: number;
  /** Unseen artifacts of all sessions, for the Artifacts entry's "new" pill. */
  unseenArtifacts?: number;
  /** Each agent's pending request (closing, moving into Korvane). */
  requests?: Record<string, AgentRequest>;
  /** Agents whose close was asked in this window and has not ended them yet. */
  closing?: ReadonlySet<string>;
  onSelect: (view: MainView) => void;
  onNew: (cwd?: string) => void;
  onFloatView: (kind: View) => void;
  onCollapse: () => void;
  /** Clears every ended session from the list, after asking. */
  onClearEnded?: () => void;
  /** More items for the list's menu (a browser tab's Help items), asked at each opening. */
  moreMenu?: () => Promise<MenuItem[]>;
  agentMenu: (row: AgentRow) => MenuItem[];
  footer: ReactNode;
  /** The agents are not read yet: no "No agents yet" before they are. */
  loading?: boolean;
}

const RECENT: AgentGroup = { key: "", label: "", agents: [], slot: "recent" };

export function Sidebar(p: SidebarProps) {
  const [folded, setFolded] = useState(() => readFolded());
  const [renamingSpace, setRenamingSpace] = useState<string | null>(null);
  const [appearance, setAppearance] = useState<string | null>(null);
  const logoButton = useRef<HTMLElement | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const listTop = useRef<HTMLDivElement>(null);
  const ordered = p.sort === "order";
  const agents = ordered
    ? p.tree.flatMap((n) => (n.kind === "group" ? n.group.agents : n.groups.flatMap((g) => g.agents)))
    : p.recent;
  const items = useMemo<ListItem[]>(
    () =>
      ordered
        ? flatItems(p.tree, folded)
        : p.recent.map((row, index) => ({ kind: "row", id: `recent\u0002${row.id}`, row, group: RECENT, index })),
    [ordered, p.tree, p.recent, folded],
  );
  const fold = (key: string) => setFolded((f) => toggleFolded(f, key));
  const spaces = p.tree.flatMap((n) => (n.kind === "space" ? [n.space] : []));

  // The appearance tip opens the first project's colour and logo.
  useEffect(() => {
    const tip = (e: Event) => {
      if ((e as CustomEvent).detail === "appearance" && spaces[0]) setAppearance(spaces[0].id);
    };
    window.addEventListener("korvane:tip", tip);
    return () => window.removeEventListener("korvane:tip", tip);
  }, [spaces]);

  const menus = useProjectMenus({
    order: p.order,
    spaces,
    onClearEnded: p.onClearEnded,
    more: p.moreMenu,
    onCreated: setRenamingSpace,
  });
  const selectedId = p.view?.kind === "agent" ? p.view.id : undefined;
  const views = itemViews({
    order: p.order,
    tree: p.tree,
    numbers: p.numbers,
    now: p.now,
    queues: p.queues,
    requests: p.requests,
    closing: p.closing,
    onSelect: p.onSelect,
    onNew: p.onNew,
    agentMenu: p.agentMenu,
    ordered,
    selectedId,
    folded,
    fold,
    menus,
    renamingSpace,
    setRenamingSpace,
    appearance,
    setAppearance,
    logoButton,
  });

  return (
    <aside data-sidebar className="flex h-full w-[272px] flex-col text-ink">
      <div className="flex h-[52px] shrink-0 items-center justify-end gap-1 px-3">
        <IconButton title={`Hide the sidebar (${primaryKeys("0")})`} onClick={p.onCollapse}>
          <PanelLeftClose size={16} />
        </IconButton>
        <IconButton title={`New agent (${keysText("new-agent")})`} onClick={() => p.onNew()}>
          <Plus size={16} />
        </IconButton>
      </div>
      <ViewNav
        view={p.view}
        scheduled={scheduledCount(p.queues)}
        artifacts={artifactsPill(p.unseenArtifacts ?? 0, p.artifactCount)}
        onSelect={p.onSelect}
        onFloatView={p.onFloatView}
      />
      <div
        ref={scroller}
        data-agent-list
        className="relative min-h-0 flex-1 overflow-y-auto px-2 pb-2 [scrollbar-width:thin]"
        onContextMenu={(e) => {
          if (e.target !== e.currentTarget && e.target !== listTop.current) return;
          e.preventDefault();
          void menus.sidebarMenu();
        }}
      >
        {agents.length > 0 && (
          <ListHeader
            sort={p.sort}
            onSort={p.onSort}
            onNewProject={() => menus.newProject("New project", undefined, (o) => o)}
          />
        )}
        {ordered && p.suggestion && (
          <SuggestionCard
            s={p.suggestion}
            onAccept={(s) => p.order.change((o) => createSpace(o, s.name, s.keys, s.keys[0]))}
            onDecline={(s) => p.order.change((o) => dismiss(o, s.name))}
          />
        )}
        {!ordered && <p className="px-2 pb-1 text-xs text-ink-3">Switch to My order to arrange them by hand.</p>}
        <AgentList
          items={items}
          tree={p.tree}
          order={p.order}
          ordered={ordered}
          folded={folded}
          selectedId={selectedId}
          renamingSpace={renamingSpace}
          views={views}
          scroller={scroller}
          listTop={listTop}
        />
        {agents.length === 0 &&
          (p.loading ? (
            <p className="m-1 p-3 text-xs text-ink-3" data-loading-agents>
              Loading agents…
            </p>
          ) : (
            <p className="m-1 rounded-lg border border-dashed border-line-strong p-3 text-xs text-ink-3">
              No agents yet. Start one with <b>+</b>, or open Claude Code with the Korvane plugin.
            </p>
          ))}
      </div>
      <SidebarUpdate />
      {p.footer}
    </aside>
  );
}

function IconButton({ title, onClick, children }: { title: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title.replace(/ \(.*\)$/, "")}
      onClick={onClick}
      className="grid size-7 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
    >
      {children}
    </button>
  );
}
