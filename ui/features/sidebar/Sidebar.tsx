// The left column of the main window: views, the agents grouped by project in
// the user's order (or by recent activity), and the footer. The agent list
// draws only the items in view, so a long list stays cheap.
import { SidebarUpdate } from "../panels";
import {
  closestCenter,
  DndContext,
  DragOverlay,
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
  type SortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { defaultRangeExtractor, useVirtualizer } from "@tanstack/react-virtual";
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
import { useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { classNames, seriesColor, stripSharedPrefix } from "../../shell/format";
import type { QueueEntry } from "../../shell/types";
import type { AgentRow } from "../agents";
import { popupMenu, type MenuItem } from "../menus";
import {
  dismiss,
  groupKey,
  moveGroupTo,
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
import { NameEditor, STATUS_LABELS, StatusIcon, Tip } from "../parts";
import type { View } from "../palette";
import { primaryKeys } from "../shortcuts";
import { AppearancePopover, SpaceLogo } from "./Appearance";
import { dropChange, dropHint, dropInto, flatItems, sameList, type Edge, type ListItem } from "./items";
import { readFolded, toggleFolded, type SidebarSort } from "./prefs";
import { AgentRowItem, GroupHeader } from "./Row";

export { hostPlace, rowTooltip } from "./Row";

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
  /** Clears every ended session from the list, after asking. */
  onClearEnded?: () => void;
  agentMenu: (row: AgentRow) => MenuItem[];
  footer: ReactNode;
}

const pending = (q: QueueEntry | undefined) => q?.queue?.items?.length ?? 0;
const RECENT: AgentGroup = { key: "", label: "", agents: [], slot: "recent" };
const ESTIMATE: Record<ListItem["kind"], number> = { space: 36, empty: 44, group: 30, row: 52 };
// Items drawn beyond the visible ones: enough for keyboard drags and short lists whole.
const OVERSCAN = 20;

/** A project's box drawn item by item: its tint, side borders and rounded ends. */
function boxStyle(color: string, edge: Edge, strong: boolean): CSSProperties {
  const line = `${color}${strong ? "bf" : "38"}`;
  const w = strong ? 2 : 1;
  const top = edge === "first" || edge === "only";
  const bottom = edge === "last" || edge === "only";
  const shadows = [`inset ${w}px 0 0 ${line}`, `inset -${w}px 0 0 ${line}`];
  if (top) shadows.push(`inset 0 ${w}px 0 ${line}`);
  if (bottom) shadows.push(`inset 0 -${w}px 0 ${line}`);
  return {
    background: `${color}${strong ? "24" : "12"}`,
    boxShadow: shadows.join(", "),
    borderTopLeftRadius: top ? 8 : 0,
    borderTopRightRadius: top ? 8 : 0,
    borderBottomLeftRadius: bottom ? 8 : 0,
    borderBottomRightRadius: bottom ? 8 : 0,
    paddingLeft: 4,
    paddingRight: 4,
    paddingTop: top ? 4 : 0,
    paddingBottom: bottom ? 4 : 0,
    marginBottom: bottom ? 8 : 0,
  };
}

export function Sidebar(p: SidebarProps) {
  const [folded, setFolded] = useState(() => readFolded());
  const [renamingSpace, setRenamingSpace] = useState<string | null>(null);
  const [appearance, setAppearance] = useState<string | null>(null);
  const [active, setActive] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);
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

  useEffect(() => {
    const tip = (e: Event) => {
      if ((e as CustomEvent).detail === "appearance" && spaces[0]) setAppearance(spaces[0].id);
    };
    window.addEventListener("korvane:tip", tip);
    return () => window.removeEventListener("korvane:tip", tip);
  }, [spaces]);

  const activeIndex = active ? items.findIndex((i) => i.id === active) : -1;
  const virtual = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => ESTIMATE[items[i].kind] + (items[i].edge === "last" || items[i].edge === "only" ? 8 : 0),
    getItemKey: (i) => items[i].id,
    overscan: OVERSCAN,
    scrollMargin: listTop.current?.offsetTop ?? 0,
    // The dragged item stays drawn while the list scrolls under it.
    rangeExtractor: (range) => {
      const shown = defaultRangeExtractor(range);
      if (activeIndex >= 0 && !shown.includes(activeIndex)) shown.push(activeIndex);
      return shown.sort((a, b) => a - b);
    },
  });

  // A row that becomes the selection in "order" mode scrolls itself into view.
  const selectedId = p.view?.kind === "agent" ? p.view.id : undefined;
  useEffect(() => {
    if (!ordered || !selectedId) return;
    const i = items.findIndex((it) => it.kind === "row" && it.row.id === selectedId);
    if (i >= 0) virtual.scrollToIndex(i, { align: "auto" });
    // Only a new selection scrolls; a changed list leaves the scroll alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedId, ordered]);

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
    const out: MenuItem[] = spaces
      .filter((sp) => sp.id !== own)
      .map((sp) => ({
        id: "",
        text: `Move to ${sp.name}`,
        action: () => p.order.change((o, v) => move(o, v.tree, sp.id)),
      }));
    out.push({
      id: "",
      text: "Move to New Project…",
      action: () => newProject(newName, own, (o, id) => move(o, [], id)),
    });
    const home = spaces.find((sp) => sp.id === own);
    if (home)
      out.push({
        id: "",
        text: `Remove from ${home.name}`,
        action: () => p.order.change((o, v) => move(o, v.tree, "")),
      });
    return out.map((it, i) => ({ ...it, id: `${prefix}${i}` }) as MenuItem);
  };
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 5 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  // Neighbours make room only among their own kind; over a project the others stay still.
  const shifting = !!active && !!over && sameList(active, over, p.tree);
  const strategy: SortingStrategy = (args) => (shifting ? verticalListSortingStrategy(args) : null);

  const sidebarMenu = () =>
    popupMenu([
      {
        id: "sidebar:new-space",
        text: "New Project",
        action: () => newProject("New project", undefined, (o) => o),
      },
      { separator: true },
      ...(p.onClearEnded ? [{ id: "sidebar:clear-ended", text: "Clear Ended Sessions…", action: p.onClearEnded }] : []),
      { id: "sidebar:reset-order", text: "Reset Order", action: () => p.order.change(reset) },
    ]);

  const onDragEnd = (e: DragEndEvent) => {
    setActive(null);
    setOver(null);
    const change = e.over ? dropChange(String(e.active.id), String(e.over.id), p.tree) : null;
    if (change) p.order.change(change);
  };

  const rowView = (item: Extract<ListItem, { kind: "row" }>) => {
    const r = item.row;
    return (
      <AgentRowItem
        row={r}
        number={p.numbers.get(r.id)}
        selected={selectedId === r.id}
        recent={!ordered}
        now={p.now}
        queued={pending(p.queues[r.id])}
        onSelect={() => p.onSelect({ kind: "agent", id: r.id })}
        onMenu={() => {
          const extra = ordered
            ? moveItems(
                item.space?.id,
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
  };

  const groupView = (g: AgentGroup, space: string | undefined) => {
    const isFolded = folded.has(g.slot);
    const label = stripSharedPrefix(g.label);
    return (
      <GroupHeader
        label={label}
        full={g.label}
        color={seriesColor(g.label)}
        count={g.agents.length}
        folded={isFolded}
        waiting={isFolded && g.agents.some((a) => a.status === "waiting")}
        onFold={() => fold(g.slot)}
        onNew={() => p.onNew(g.key)}
        onMenu={() =>
          popupMenu([
            { id: `group:new:${g.key}`, text: `New Agent in ${label}`, action: () => p.onNew(g.key) },
            { separator: true },
            ...moveItems(
              space,
              "group:move:",
              (o, tree, target) => moveGroupTo(o, tree, g, target),
              projectNameFor(g.label),
            ),
          ])
        }
      />
    );
  };

  const spaceView = (n: Extract<SidebarNode, { kind: "space" }>) => {
    const s = n.space;
    const isFolded = folded.has(spaceKey(s.id));
    const rows = n.groups.flatMap((g) => g.agents);
    const working = rows.filter((r) => r.status === "working").length;
    const waitingN = rows.filter((r) => r.status === "waiting").length;
    const hint = dropHint(active, over, p.tree, s.id);
    return (
      <div
        className="relative flex h-7 items-center gap-1.5 px-1 text-[13px]"
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          void popupMenu([
            { id: "space:rename", text: "Rename…", action: () => setRenamingSpace(s.id) },
            { id: "space:color", text: "Color and Logo…", action: () => setAppearance(s.id) },
            { separator: true },
            {
              id: "space:delete",
              text: `Delete “${s.name}”`,
              action: () => p.order.change((o) => removeSpace(o, s.id)),
            },
          ]);
        }}
      >
        <button
          type="button"
          aria-label={isFolded ? `Show ${s.name}` : `Hide ${s.name}`}
          onClick={() => fold(spaceKey(s.id))}
          onPointerDown={(e) => e.stopPropagation()}
          className="text-ink-3"
        >
          {isFolded ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
        </button>
        <button
          type="button"
          title="Color and logo"
          aria-label={`${s.name}'s color and logo`}
          ref={(el) => {
            if (appearance === s.id) logoButton.current = el;
          }}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={() => setAppearance((a) => (a === s.id ? null : s.id))}
        >
          <SpaceLogo space={s} />
        </button>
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
          <span className="min-w-0 flex-1 truncate font-semibold text-ink">{s.name}</span>
        )}
        {hint ? (
          <span className="text-xs font-semibold" style={{ color: s.color }}>
            {hint}
          </span>
        ) : (
          <>
            {working > 0 && (
              <span
                title={`${working} working`}
                className="flex items-center gap-1 text-xs text-brand-600 dark:text-brand-300"
              >
                <span className="size-1.5 animate-pulse rounded-full bg-current" />
                {working}
              </span>
            )}
            {waitingN > 0 && (
              <span
                title={`${waitingN} ${waitingN === 1 ? "needs" : "need"} you`}
                className="rounded-full bg-amber-400/25 px-1.5 text-xs font-semibold text-amber-800 dark:text-amber-300"
              >
                {waitingN}
              </span>
            )}
            <span className="text-xs text-ink-3 tabular-nums">{rows.length}</span>
          </>
        )}
        {appearance === s.id && (
          <AppearancePopover
            space={s}
            anchor={logoButton}
            onChange={(patch) => p.order.change((o) => updateSpace(o, s.id, patch))}
            onClose={() => setAppearance(null)}
          />
        )}
      </div>
    );
  };

  const itemView = (item: ListItem): ReactNode => {
    if (item.kind === "row") return rowView(item);
    if (item.kind === "group") return groupView(item.group, item.space?.id);
    if (item.kind === "space") return spaceView(item.node);
    return (
      <p className="px-2 py-1.5 text-xs text-ink-3">
        Drag agents or groups here, or right-click one and choose Move to {item.space.name}.
      </p>
    );
  };

  const into = active && over ? dropInto(active, over, p.tree) : null;
  const label = (item: ListItem) =>
    item.kind === "space"
      ? `${item.node.space.name} project. Press space to reorder.`
      : item.kind === "group"
        ? `${stripSharedPrefix(item.group.label)} project. Press space to reorder.`
        : undefined;
  const activeItem = activeIndex >= 0 ? items[activeIndex] : undefined;

  const list = (
    <div ref={listTop} className="relative w-full" style={{ height: virtual.getTotalSize() }}>
      {virtual.getVirtualItems().map((vi) => {
        const item = items[vi.index];
        const space = item.kind === "space" ? item.node.space : item.kind === "empty" ? item.space : item.space;
        const inGroup = item.kind === "row" && ordered ? item.group : item.kind === "group" ? item.group : undefined;
        const groupOpen = inGroup && !folded.has(inGroup.slot) && inGroup.agents.length > 0;
        return (
          <div
            key={vi.key}
            data-index={vi.index}
            ref={virtual.measureElement}
            className="absolute left-0 w-full"
            style={{ top: vi.start - virtual.options.scrollMargin }}
          >
            <div style={space && item.edge ? boxStyle(space.color, item.edge, into === space.id) : undefined}>
              <div
                className={classNames(inGroup && "border-l-2 pl-1", item.kind === "group" && "mt-0.5")}
                style={
                  inGroup
                    ? {
                        borderColor: groupOpen
                          ? `color-mix(in srgb, ${seriesColor(inGroup.label)} 45%, transparent)`
                          : "transparent",
                      }
                    : undefined
                }
              >
                {ordered && item.kind !== "empty" ? (
                  <SortableItem
                    id={item.id}
                    label={label(item)}
                    disabled={item.kind === "space" && renamingSpace === item.node.space.id}
                  >
                    {itemView(item)}
                  </SortableItem>
                ) : (
                  itemView(item)
                )}
              </div>
            </div>
          </div>
        );
      })}
    </div>
  );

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
                <span className="text-[11px] text-ink-3 group-focus-within:invisible group-hover:invisible">
                  {primaryKeys(v.key)}
                </span>
              </button>
              <button
                type="button"
                title={`Open ${v.label} in its own window`}
                aria-label={`Open ${v.label} in its own window`}
                onClick={() => p.onFloatView(v.kind)}
                className="invisible absolute top-1 right-1 rounded px-1.5 text-[11px] text-ink-3 group-focus-within:visible group-hover:visible hover:bg-black/5 dark:hover:bg-white/10"
              >
                ↗
              </button>
            </div>
          );
        })}
      </nav>
      <div
        ref={scroller}
        data-agent-list
        className="relative min-h-0 flex-1 overflow-y-auto px-2 pb-2 [scrollbar-width:thin]"
        onContextMenu={(e) => {
          if (e.target !== e.currentTarget && e.target !== listTop.current) return;
          e.preventDefault();
          void sidebarMenu();
        }}
      >
        {agents.length > 0 && (
          <div className="flex items-center gap-2 px-1 pt-1 pb-1.5">
            <h2 className="text-[11px] font-semibold tracking-wide text-ink-3 uppercase">Agents</h2>
            {ordered && (
              <button
                type="button"
                title="New project"
                aria-label="New project"
                onClick={() => newProject("New project", undefined, (o) => o)}
                className="rounded text-ink-3 hover:bg-black/5 hover:text-ink-2 dark:hover:bg-white/10"
              >
                <Plus size={13} />
              </button>
            )}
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
              ).map(([mode, text, title]) => (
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
                  {text}
                </button>
              ))}
            </div>
          </div>
        )}
        {ordered && p.suggestion && (
          <SuggestionCard
            s={p.suggestion}
            onAccept={(s) => p.order.change((o) => createSpace(o, s.name, s.keys, s.keys[0]))}
            onDecline={(s) => p.order.change((o) => dismiss(o, s.name))}
          />
        )}
        {!ordered && <p className="px-2 pb-1 text-xs text-ink-3">Switch to My order to arrange them by hand.</p>}
        {ordered ? (
          <DndContext
            sensors={sensors}
            collisionDetection={closestCenter}
            modifiers={[restrictToVerticalAxis]}
            autoScroll={{ threshold: { x: 0, y: 0.15 }, acceleration: 8 }}
            onDragStart={(e) => setActive(String(e.active.id))}
            onDragOver={(e) => setOver(e.over ? String(e.over.id) : null)}
            onDragCancel={() => {
              setActive(null);
              setOver(null);
            }}
            onDragEnd={onDragEnd}
          >
            <SortableContext items={items.filter((i) => i.kind !== "empty").map((i) => i.id)} strategy={strategy}>
              {list}
            </SortableContext>
            <DragOverlay dropAnimation={{ duration: 180, easing: "cubic-bezier(0.2, 0.8, 0.2, 1)" }}>
              {activeItem ? (
                <div className="rounded-md bg-canvas shadow-lg ring-1 ring-line">
                  {itemView(activeItem)}
                  {activeItem.kind === "group" &&
                    !folded.has(activeItem.group.slot) &&
                    activeItem.group.agents.map((r, index) => (
                      <div key={r.id} className="pl-1">
                        {rowView({ kind: "row", id: r.id, row: r, group: activeItem.group, index })}
                      </div>
                    ))}
                </div>
              ) : null}
            </DragOverlay>
          </DndContext>
        ) : (
          list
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

function SortableItem({
  id,
  label,
  disabled,
  children,
}: {
  id: string;
  label?: string;
  disabled?: boolean;
  children: ReactNode;
}) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id, disabled });
  return (
    <div
      ref={setNodeRef}
      data-sortable={id}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      {...attributes}
      {...listeners}
      aria-label={label}
      className={classNames(
        "rounded-md outline-none focus-visible:ring-2 focus-visible:ring-brand-500/50",
        isDragging && "opacity-40 outline-1 outline-dashed outline-line-strong",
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
