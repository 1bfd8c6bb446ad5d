// The left column of the main window: views, the agents grouped by project in
// the user's order (or by recent activity), and the footer.
import { SidebarUpdate } from "../panels";
import {
  closestCenter,
  DndContext,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
} from "@dnd-kit/core";
import { restrictToVerticalAxis } from "@dnd-kit/modifiers";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import {
  ChevronDown,
  ChevronRight,
  Coins,
  Keyboard,
  ListTodo,
  Map as MapIcon,
  PanelLeftClose,
  PanelLeftOpen,
  Plus,
  Sparkles,
} from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { branchTone, classNames, contextPercent, formatAge, seriesColor, stripSharedPrefix } from "../../shell/format";
import type { QueueEntry } from "../../shell/types";
import type { AgentRow } from "../agents";
import { popupMenu, type MenuItem } from "../menus";
import {
  dismiss,
  groupKey,
  moveAgent,
  moveGroupTo,
  moveTop,
  orderKey,
  placeAgents,
  projectNameFor,
  randomSpaceId,
  spaceKey,
  removeSpace,
  reset,
  createSpace,
  updateSpace,
  type AgentGroup,
  type GroupSuggestion,
  type OrderStore,
  type SidebarNode,
  type SidebarOrder,
} from "../order";
import { Meter, NameEditor, STATUS_LABELS, StatusIcon, Tip } from "../parts";
import type { View } from "../palette";
import { primaryKeys } from "../shortcuts";
import { activityAge, plural, readFolded, toggleFolded, type SidebarSort } from "./prefs";

export type MainView = { kind: "agent"; id: string } | { kind: View };

export const VIEWS: { kind: View; label: string; key: string; icon: typeof MapIcon }[] = [
  { kind: "agents", label: "Agents", key: "E", icon: MapIcon },
  { kind: "queue", label: "Up next", key: "J", icon: ListTodo },
  { kind: "costs", label: "Costs", key: "U", icon: Coins },
  { kind: "artifacts", label: "Artifacts", key: "G", icon: Sparkles },
];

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
  onSelect: (view: MainView) => void;
  onNew: (cwd?: string) => void;
  onFloatView: (kind: View) => void;
  onCollapse: () => void;
  agentMenu: (row: AgentRow) => MenuItem[];
  footer: ReactNode;
}

const pending = (q: QueueEntry | undefined) => q?.queue?.items?.length ?? 0;

export function Sidebar(p: SidebarProps) {
  const [folded, setFolded] = useState(() => readFolded());
  const [renamingSpace, setRenamingSpace] = useState<string | null>(null);
  const agents =
    p.sort === "recent"
      ? p.recent
      : p.tree.flatMap((n) => (n.kind === "group" ? n.group.agents : n.groups.flatMap((g) => g.agents)));
  const fold = (key: string) => setFolded((f) => toggleFolded(f, key));
  const spaces = p.tree.flatMap((n) => (n.kind === "space" ? [n.space] : []));
  const newProject = (
    name: string,
    inSpace: string | undefined,
    then: (o: SidebarOrder, id: string) => SidebarOrder,
  ) => {
    const id = randomSpaceId();
    p.order.change((o) => then(createSpace(o, name, [], inSpace ? spaceKey(inSpace) : undefined, id), id));
    setRenamingSpace(id);
  };
  const moveItems = (
    own: string | undefined,
    prefix: string,
    move: (o: SidebarOrder, tree: SidebarNode[], target: string) => SidebarOrder,
    newName: string,
  ): MenuItem[] => {
    const items: MenuItem[] = spaces
      .filter((sp) => sp.id !== own)
      .map((sp) => ({
        id: "",
        text: `Move to ${sp.name}`,
        action: () => p.order.change((o, v) => move(o, v.tree, sp.id)),
      }));
    items.push({
      id: "",
      text: "Move to New Project…",
      action: () => newProject(newName, own, (o, id) => move(o, [], id)),
    });
    const home = spaces.find((sp) => sp.id === own);
    if (home)
      items.push({
        id: "",
        text: `Remove from ${home.name}`,
        action: () => p.order.change((o, v) => move(o, v.tree, "")),
      });
    return items.map((it, i) => ({ ...it, id: `${prefix}${i}` }) as MenuItem);
  };
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );

  const sidebarMenu = () =>
    popupMenu([
      {
        id: "sidebar:new-space",
        text: "New Project",
        action: () => p.order.change((o) => createSpace(o, "New project")),
      },
      { separator: true },
      { id: "sidebar:reset-order", text: "Reset Order", action: () => p.order.change(reset) },
    ]);

  const onDragEnd = (e: DragEndEvent) => {
    const from = String(e.active.id);
    const to = e.over ? String(e.over.id) : "";
    if (!to || from === to) return;
    const [kind, slot, index] = from.split("\u0002");
    const [kind2, slot2, index2] = to.split("\u0002");
    if (kind === "top" && kind2 === "top") p.order.change((o, v) => moveTop(o, v.tree, slot, slot2));
    else if (kind === "row" && kind2 === "row" && slot === slot2)
      p.order.change((o, v) => moveAgent(o, v.groups, slot, Number(index), Number(index2)));
  };

  const row = (r: AgentRow, slot: string, i: number, sortable: boolean) => (
    <AgentRowItem
      key={r.id}
      row={r}
      dragId={sortable ? `row\u0002${slot}\u0002${i}` : undefined}
      number={p.numbers.get(r.id)}
      selected={p.view?.kind === "agent" && p.view.id === r.id}
      recent={p.sort === "recent"}
      now={p.now}
      queued={pending(p.queues[r.id])}
      onSelect={() => p.onSelect({ kind: "agent", id: r.id })}
      onMenu={() => {
        const space = p.tree.flatMap((n) => (n.kind === "space" ? n.groups : [])).find((g) => g.slot === slot)?.space;
        const extra =
          p.sort === "order"
            ? moveItems(
                space,
                "extra:",
                (o, _tree, target) => placeAgents(o, groupKey(r), [orderKey(r)], target),
                "New project",
              )
            : [];
        void popupMenu([
          ...p.agentMenu(r),
          { separator: true },
          ...extra,
          { id: `extra:${extra.length}`, text: "Reset Order", action: () => p.order.change(reset) },
        ]);
      }}
    />
  );

  const group = (g: AgentGroup, sortable: boolean) => {
    const isFolded = folded.has(g.slot);
    const waiting = g.agents.some((a) => a.status === "waiting");
    const label = stripSharedPrefix(g.label);
    const body = (
      <div
        className="mb-1 border-l-2 pl-1"
        style={{
          borderColor: isFolded ? "transparent" : `color-mix(in srgb, ${seriesColor(g.label)} 45%, transparent)`,
        }}
      >
        <GroupHeader
          label={label}
          full={g.label}
          color={seriesColor(g.label)}
          count={g.agents.length}
          folded={isFolded}
          waiting={isFolded && waiting}
          onFold={() => fold(g.slot)}
          onNew={() => p.onNew(g.key)}
          onMenu={() =>
            popupMenu([
              { id: `group:new:${g.key}`, text: `New Agent in ${label}`, action: () => p.onNew(g.key) },
              { separator: true },
              ...moveItems(
                g.space,
                "group:move:",
                (o, tree, target) => moveGroupTo(o, tree, g, target),
                projectNameFor(g.label),
              ),
            ])
          }
        />
        {!isFolded && (
          // Rows move only inside their own slot: a drag context of their own.
          <SortList
            items={g.agents.map((_, i) => `row\u0002${g.slot}\u0002${i}`)}
            sensors={sensors}
            onDragEnd={onDragEnd}
          >
            {g.agents.map((a, i) => row(a, g.slot, i, sortable))}
          </SortList>
        )}
      </div>
    );
    return sortable && !g.space ? (
      <Sortable key={g.slot} id={`top\u0002${g.key}`} label={`${label} project. Press space to reorder.`}>
        {body}
      </Sortable>
    ) : (
      <div key={g.slot}>{body}</div>
    );
  };

  const node = (n: SidebarNode) => {
    if (n.kind === "group") return group(n.group, true);
    const s = n.space;
    const isFolded = folded.has(`space:${s.id}`);
    const rows = n.groups.flatMap((g) => g.agents);
    const working = rows.filter((r) => r.status === "working").length;
    const waitingN = rows.filter((r) => r.status === "waiting").length;
    return (
      <Sortable
        key={`space:${s.id}`}
        id={`top\u0002space:${s.id}`}
        label={`${s.name} project. Press space to reorder.`}
      >
        <div
          className="mb-2 rounded-lg p-1"
          style={{
            background: `linear-gradient(${s.color}17, ${s.color}08)`,
            boxShadow: `inset 0 0 0 1px ${s.color}38`,
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            void popupMenu([
              { id: "space:rename", text: "Rename…", action: () => setRenamingSpace(s.id) },
              { separator: true },
              {
                id: "space:delete",
                text: `Delete “${s.name}”`,
                action: () => p.order.change((o) => removeSpace(o, s.id)),
              },
            ]);
          }}
        >
          <div className="flex h-7 items-center gap-1.5 px-1 text-[13px]">
            <button
              type="button"
              aria-label={isFolded ? `Show ${s.name}` : `Hide ${s.name}`}
              onClick={() => fold(`space:${s.id}`)}
              className="text-ink-3"
            >
              {isFolded ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
            </button>
            <span
              aria-label={`${s.name}'s color and logo`}
              className="grid size-5 place-items-center rounded text-[11px] font-bold text-white"
              style={{ background: `linear-gradient(135deg, ${s.color}, ${s.color}bb)` }}
            >
              {s.name.trim().charAt(0).toUpperCase() || "·"}
            </span>
            {renamingSpace === s.id ? (
              <NameEditor
                value={s.name}
                save={(t) => {
                  setRenamingSpace(null);
                  if (t.trim()) p.order.change((o) => updateSpace(o, s.id, { name: t.trim() }));
                }}
                cancel={() => setRenamingSpace(null)}
              />
            ) : (
              <span className="flex-1 truncate font-semibold text-ink">{s.name}</span>
            )}
            {working > 0 && (
              <span title={`${working} working`} className="text-xs text-brand-600 dark:text-brand-300">
                ● {working}
              </span>
            )}
            {waitingN > 0 && (
              <span
                title={`${waitingN} ${waitingN === 1 ? "needs" : "need"} you`}
                className="rounded-full bg-amber-400/20 px-1.5 text-xs text-amber-700 dark:text-amber-300"
              >
                {waitingN}
              </span>
            )}
            <span className="text-xs text-ink-3 tabular-nums">{rows.length}</span>
          </div>
          {!isFolded &&
            (n.groups.length ? (
              n.groups.map((g) => group(g, false))
            ) : (
              <p className="px-2 py-1.5 text-xs text-ink-3">
                Drag agents or groups here, or right-click one and choose Move to {s.name}.
              </p>
            ))}
        </div>
      </Sortable>
    );
  };

  return (
    <aside data-sidebar className="flex h-full w-[272px] flex-col text-ink">
      <div className="flex h-[52px] shrink-0 items-center justify-end gap-1 px-3">
        <IconButton title={`Hide the sidebar (${primaryKeys("0")})`} onClick={p.onCollapse}>
          <PanelLeftClose size={16} />
        </IconButton>
        <IconButton title={`New agent (${primaryKeys("N")})`} onClick={() => p.onNew()}>
          <Plus size={16} />
        </IconButton>
      </div>
      <nav className="shrink-0 px-2 pb-2">
        {VIEWS.map((v) => {
          const Icon = v.icon;
          const current = p.view?.kind === v.kind;
          return (
            <div key={v.kind} className="group relative">
              <button
                type="button"
                onClick={() => p.onSelect({ kind: v.kind })}
                className={classNames(
                  "flex h-8 w-full items-center gap-2 rounded-md px-2 text-[13px]",
                  current
                    ? "bg-black/[0.07] font-semibold dark:bg-white/10"
                    : "text-ink-2 hover:bg-black/5 dark:hover:bg-white/5",
                )}
              >
                <Icon size={15} />
                <span className="flex-1 text-left">{v.label}</span>
                {v.kind === "artifacts" && p.artifactCount > 0 && (
                  <span className="text-xs text-ink-3">{p.artifactCount}</span>
                )}
                <span className="text-[11px] text-ink-3 group-hover:invisible">{primaryKeys(v.key)}</span>
              </button>
              <button
                type="button"
                title={`Open ${v.label} in its own window`}
                onClick={() => p.onFloatView(v.kind)}
                className="invisible absolute top-1 right-1 rounded px-1.5 text-[11px] text-ink-3 group-hover:visible hover:bg-black/5 dark:hover:bg-white/10"
              >
                ↗
              </button>
            </div>
          );
        })}
      </nav>
      <div
        data-agent-list
        className="min-h-0 flex-1 overflow-y-auto px-2 pb-2"
        onContextMenu={(e) => {
          if (e.target !== e.currentTarget) return;
          e.preventDefault();
          void sidebarMenu();
        }}
      >
        {agents.length > 0 && (
          <div className="flex items-center gap-2 px-1 pt-1 pb-1.5">
            <h2 className="text-[11px] font-semibold tracking-wide text-ink-3 uppercase">Agents</h2>
            <div
              role="radiogroup"
              aria-label="Order the agents"
              className="ml-auto flex rounded-md bg-black/5 p-0.5 text-[11px] dark:bg-white/5"
            >
              {(
                [
                  ["order", "My order", "By project, in the order you arranged"],
                  ["recent", "Recent", "By last activity, the ones that need you first"],
                ] as const
              ).map(([mode, label, title]) => (
                <button
                  key={mode}
                  type="button"
                  role="radio"
                  aria-checked={p.sort === mode}
                  title={title}
                  onClick={() => p.onSort(mode)}
                  className={classNames(
                    "rounded px-2 py-0.5",
                    p.sort === mode ? "bg-canvas font-semibold text-ink shadow-sm" : "text-ink-3",
                  )}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
        )}
        {p.sort === "order" && p.suggestion && (
          <SuggestionCard
            s={p.suggestion}
            onAccept={(s) => p.order.change((o) => createSpace(o, s.name, s.keys, s.keys[0]))}
            onDecline={(s) => p.order.change((o) => dismiss(o, s.name))}
          />
        )}
        {p.sort === "recent" ? (
          <>
            {p.recent.map((r, i) => row(r, "recent", i, false))}
            <p className="px-2 py-2 text-xs text-ink-3">Switch to My order to arrange them by hand.</p>
          </>
        ) : (
          <SortList
            items={p.tree.map((n) => `top\u0002${n.kind === "group" ? n.group.key : `space:${n.space.id}`}`)}
            sensors={sensors}
            onDragEnd={onDragEnd}
          >
            {p.tree.map(node)}
          </SortList>
        )}
        {agents.length === 0 && (
          <p className="m-1 rounded-lg border border-dashed border-line-strong p-3 text-xs text-ink-3">
            No agents yet. Start one with <b>+</b>, or open Claude Code with the Korvane plugin.
          </p>
        )}
      </div>
      <SidebarUpdate />
      {p.footer}
    </aside>
  );
}

/** "a and b", "a, b, c", "a, b and 3 more". */
export function joinLabels(labels: readonly string[]): string {
  if (labels.length <= 2) return labels.join(" and ");
  if (labels.length === 3) return labels.join(", ");
  return `${labels[0]}, ${labels[1]} and ${labels.length - 2} more`;
}

function SuggestionCard({
  s,
  onAccept,
  onDecline,
}: {
  s: GroupSuggestion;
  onAccept: (s: GroupSuggestion) => void;
  onDecline: (s: GroupSuggestion) => void;
}) {
  return (
    <div
      data-suggestion
      className="m-1 mb-2 rounded-lg border border-brand-500/30 bg-brand-500/5 p-2.5 text-xs text-ink-2"
    >
      <p className="font-semibold text-ink">Group them as “{s.name}”?</p>
      <p className="mt-0.5">{joinLabels(s.labels)} share a name. A project keeps them together.</p>
      <div className="mt-2 flex gap-2">
        <button
          type="button"
          onClick={() => onAccept(s)}
          className="rounded bg-brand-500 px-2 py-0.5 font-semibold text-white hover:bg-brand-600"
        >
          Create project
        </button>
        <button
          type="button"
          onClick={() => onDecline(s)}
          className="rounded px-2 py-0.5 hover:bg-black/5 dark:hover:bg-white/10"
        >
          Not now
        </button>
      </div>
    </div>
  );
}

/** One vertical list whose items move only among themselves. */
function SortList({
  items,
  sensors,
  onDragEnd,
  children,
}: {
  items: string[];
  sensors: ReturnType<typeof useSensors>;
  onDragEnd: (e: DragEndEvent) => void;
  children: ReactNode;
}) {
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      modifiers={[restrictToVerticalAxis]}
      onDragEnd={onDragEnd}
    >
      <SortableContext items={items} strategy={verticalListSortingStrategy}>
        {children}
      </SortableContext>
    </DndContext>
  );
}

function Sortable({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id });
  return (
    <div
      ref={setNodeRef}
      data-sortable={id}
      style={{ transform: CSS.Translate.toString(transform), transition, zIndex: isDragging ? 10 : undefined }}
      {...attributes}
      {...listeners}
      aria-label={label}
      className={classNames(
        "outline-none focus-visible:ring-2 focus-visible:ring-brand-500/50 rounded-md",
        isDragging && "opacity-90 shadow-lg",
      )}
    >
      {children}
    </div>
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

interface GroupHeaderProps {
  label: string;
  full: string;
  color: string;
  count: number;
  folded: boolean;
  waiting: boolean;
  onFold: () => void;
  onNew: () => void;
  onMenu: () => void;
}

function GroupHeader(g: GroupHeaderProps) {
  return (
    <div
      data-group={g.full}
      className="group flex h-7 items-center gap-1.5 rounded-md px-1 text-[13px] hover:bg-black/[0.03] dark:hover:bg-white/[0.03]"
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        g.onMenu();
      }}
    >
      <button
        type="button"
        aria-label={g.folded ? `Show ${g.label}'s agents` : `Hide ${g.label}'s agents`}
        onClick={g.onFold}
        onPointerDown={(e) => e.stopPropagation()}
        className="text-ink-3"
      >
        {g.folded ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
      </button>
      <span className="size-2 shrink-0 rounded-full" style={{ background: g.color }} />
      <span title={g.full} className="min-w-0 flex-1 truncate font-semibold text-ink">
        {g.label}
      </span>
      {g.waiting && <span title="An agent here needs you" className="size-2 rounded-full bg-amber-500" />}
      <button
        type="button"
        title={`New agent in ${g.label}`}
        onClick={g.onNew}
        onPointerDown={(e) => e.stopPropagation()}
        className="invisible text-ink-3 group-hover:visible"
      >
        <Plus size={14} />
      </button>
      <span className="rounded-full bg-black/5 px-1.5 text-[11px] text-ink-3 tabular-nums dark:bg-white/10">
        {g.count}
      </span>
    </div>
  );
}

interface RowProps {
  row: AgentRow;
  dragId?: string;
  number?: number;
  selected: boolean;
  recent: boolean;
  now: number;
  queued: number;
  onSelect: () => void;
  onMenu: () => void;
}

export function hostPlace(r: AgentRow): string | undefined {
  if (r.unplugged) return r.unplugged.via;
  const host = r.session?.host;
  if (host?.app) {
    const editor = ["VS Code", "Cursor", "Windsurf", "Zed", "JetBrains"].includes(host.app);
    return host.kind === "terminal" && editor ? `${host.app} terminal` : host.app;
  }
  return r.cli?.kind === "interactive" ? "Terminal" : undefined;
}

export function rowTooltip(r: AgentRow): string {
  if (r.unplugged) return `${r.name} · in ${r.unplugged.via}, not connected: it needs the Korvane plugin`;
  const outside = r.live && !r.attachable && r.status !== "ended";
  if (outside) return `${r.name} · running in ${hostPlace(r) ?? "a terminal window"}`;
  if (r.cli) return `${r.name} · In Korvane: Keeps running when you close Korvane`;
  return `${r.name} · not running`;
}

function AgentRowItem({ row: r, dragId, number, selected, recent, now, queued, onSelect, onMenu }: RowProps) {
  const sortable = useSortable({ id: dragId ?? `static-${r.id}`, disabled: !dragId });
  const ctx = contextPercent(r.session?.context);
  const branch = r.session?.branch;
  const second = r.codex
    ? r.codex.running
      ? "Codex"
      : "Codex · stopped"
    : branch
      ? null
      : r.unplugged || (r.live && !r.attachable && r.status !== "ended")
        ? `in ${hostPlace(r) ?? "Terminal"}`
        : r.cli
          ? "In Korvane"
          : "ended";
  const dirty = r.session?.dirty;
  return (
    <div
      ref={sortable.setNodeRef}
      style={{
        transform: dragId && sortable.transform ? `translate3d(0, ${sortable.transform.y}px, 0)` : undefined,
        transition: sortable.transition,
      }}
      {...(dragId ? { ...sortable.attributes, ...sortable.listeners } : {})}
      data-row={r.id}
      data-status={r.status}
    >
      <button
        type="button"
        title={rowTooltip(r)}
        aria-current={selected ? "true" : undefined}
        onClick={onSelect}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          onMenu();
        }}
        className={classNames(
          "my-px block w-full rounded-md px-2 py-1.5 text-left",
          selected
            ? "bg-canvas shadow-sm ring-1 ring-line dark:bg-white/10"
            : "hover:bg-black/[0.04] dark:hover:bg-white/5",
          r.status === "ended" && "opacity-70 dark:opacity-55",
        )}
      >
        <div className="flex items-center gap-1.5 text-[13px]">
          <StatusIcon status={r.status} tooltip={false} />
          <span className="min-w-0 truncate font-semibold text-ink">{r.name}</span>
          {r.twin && <span className="font-mono text-[11px] text-ink-3">{r.twin}</span>}
          {queued > 0 && (
            <span
              title={plural(queued, "queued prompt", "queued prompts")}
              className="rounded-full bg-brand-500/12 px-1.5 text-[11px] text-brand-700 dark:text-brand-300"
            >
              +{queued}
            </span>
          )}
          <span className="ml-auto shrink-0 text-[11px] text-ink-3 tabular-nums">
            {r.status === "waiting" ? (
              <span className="rounded-full bg-amber-400/25 px-1.5 py-px font-semibold text-amber-800 dark:text-amber-300">
                needs you
              </span>
            ) : recent ? (
              <span title={number && number <= 9 ? primaryKeys(String(number)) : undefined}>
                {activityAge(r, now, formatAge)}
              </span>
            ) : number && number <= 9 ? (
              <span title={primaryKeys(String(number))}>^⇧{number}</span>
            ) : null}
          </span>
        </div>
        <div className="mt-0.5 flex items-center gap-1.5 pl-5 text-xs text-ink-3">
          {branch && !r.codex ? (
            <span className={classNames("truncate font-mono text-[11px]", branchTone(branch))}>{branch}</span>
          ) : (
            <span className="truncate">{second}</span>
          )}
          {!!dirty && <span className="text-amber-600 dark:text-amber-400">±{dirty}</span>}
          {!recent && ctx !== undefined && (
            <span className="ml-auto flex items-center gap-1">
              <Meter value={ctx} />
              <span className="tabular-nums">{Math.round(ctx)}%</span>
            </span>
          )}
          {recent && <span className="ml-auto truncate">{r.project}</span>}
        </div>
      </button>
    </div>
  );
}

export function SidebarRail({
  rows,
  view,
  numbers,
  onSelect,
  onCollapse,
  onShortcuts,
}: {
  rows: AgentRow[];
  view: MainView | null;
  numbers: Map<string, number>;
  onSelect: (v: MainView) => void;
  onCollapse: () => void;
  onShortcuts: () => void;
}) {
  const selected = view?.kind === "agent" ? view.id : undefined;
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const n = selected && numbers.get(selected);
    if (!n) return;
    const show = setTimeout(
      () => window.dispatchEvent(new CustomEvent("korvane:tip", { detail: `rail-agent-${n}` })),
      60,
    );
    const hide = setTimeout(() => window.dispatchEvent(new Event("korvane:tip-hide")), 1600);
    return () => {
      clearTimeout(show);
      clearTimeout(hide);
    };
    // Only a change of the selected agent shows its number.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected]);
  return (
    <aside data-rail className="flex h-full w-11 flex-col items-center gap-1 pb-2">
      <div className="h-[52px] shrink-0" />
      {VIEWS.map((v) => {
        const Icon = v.icon;
        return (
          <button
            key={v.kind}
            type="button"
            title={`${v.label} (${primaryKeys(v.key)})`}
            onClick={() => onSelect({ kind: v.kind })}
            className={classNames(
              "grid size-8 place-items-center rounded-md text-ink-2",
              view?.kind === v.kind ? "bg-black/[0.07] dark:bg-white/10" : "hover:bg-black/5",
            )}
          >
            <Icon size={16} />
          </button>
        );
      })}
      <div className="my-1 h-px w-6 bg-line-strong" />
      <div className="flex min-h-0 flex-1 flex-col items-center gap-1 overflow-y-auto">
        {rows.map((r) => {
          const n = numbers.get(r.id);
          return (
            <Tip
              key={r.id}
              id={`rail-agent-${n}`}
              content={
                <span className="flex items-center gap-1.5">
                  <StatusIcon status={r.status} tooltip={false} />
                  <b>{r.name}</b>
                  {n !== undefined && n <= 9 && <span className="text-ink-3">{primaryKeys(String(n))}</span>}
                  <span className="text-ink-3">
                    {STATUS_LABELS[r.status]} · {r.project}
                  </span>
                </span>
              }
            >
              <button
                type="button"
                aria-label={r.name}
                onClick={() => onSelect({ kind: "agent", id: r.id })}
                className={classNames(
                  "grid size-7 place-items-center rounded-md",
                  view?.kind === "agent" && view.id === r.id && "bg-black/[0.07] dark:bg-white/10",
                )}
              >
                <StatusIcon status={r.status} tooltip={false} />
              </button>
            </Tip>
          );
        })}
      </div>
      <button
        type="button"
        title={`Keyboard shortcuts (${primaryKeys("/")})`}
        onClick={onShortcuts}
        className="grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5"
      >
        <Keyboard size={16} />
      </button>
      <button
        type="button"
        title={`Show the sidebar (${primaryKeys("0")})`}
        aria-label="Show the sidebar"
        onClick={onCollapse}
        className="grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5"
      >
        <PanelLeftOpen size={16} />
      </button>
    </aside>
  );
}
