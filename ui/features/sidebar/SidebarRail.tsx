// The collapsed sidebar (rail): the views as icons, then the agents as status dots in
// their projects and groups (or one "Recent" group), each with its menus.
import { Keyboard, PanelLeftOpen } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { classNames, seriesColor } from "../../shell/format";
import type { AgentRow } from "../agents";
import { popupMenu, type MenuItem } from "../menus";
import { reset, spaceKey, type OrderStore, type SidebarNode, type SidebarSpace } from "../order";
import type { View } from "../palette";
import { STATUS_LABELS, StatusIcon, Tip } from "../parts";
import { primaryKeys } from "../shortcuts";
import { SpaceLogo } from "./SpaceLogo";
import { readFolded, toggleFolded, type SidebarSort } from "./prefs";
import { VIEWS, type MainView } from "./views";

/** One column entry of the rail: a project (foldable) or a group, with its agents. */
export type RailEntry =
  | { kind: "space"; key: string; space: SidebarSpace; agents: AgentRow[] }
  | { kind: "group"; key: string; label: string; agents: AgentRow[] };

/** The rail's entries: the tree in "order" mode (spaces without groups left out), else one "Recent" group. */
export function railEntries(sort: SidebarSort, tree: readonly SidebarNode[], recent: readonly AgentRow[]): RailEntry[] {
  if (sort === "recent") return [{ kind: "group", key: "recent", label: "Recent", agents: [...recent] }];
  return tree.flatMap<RailEntry>((n) =>
    n.kind === "space"
      ? n.groups.length
        ? [{ kind: "space", key: spaceKey(n.space.id), space: n.space, agents: n.groups.flatMap((g) => g.agents) }]
        : []
      : [{ kind: "group", key: n.group.slot, label: n.group.label, agents: n.group.agents }],
  );
}

export function spaceTip(name: string, count: number, folded: boolean): string {
  return `${name} · ${folded ? "show" : "hide"} its ${count} ${count === 1 ? "agent" : "agents"}`;
}

export interface RailProps {
  tree: SidebarNode[];
  recent: AgentRow[];
  sort: SidebarSort;
  view: MainView | null;
  numbers: Map<string, number>;
  scheduled: number;
  order: OrderStore;
  onSelect: (v: MainView) => void;
  onFloatView: (kind: View) => void;
  onCollapse: () => void;
  onShortcuts: () => void;
  onClearEnded?: () => void;
  agentMenu: (row: AgentRow) => MenuItem[];
}

export function SidebarRail(p: RailProps) {
  const [folded, setFolded] = useState(() => readFolded());
  const selected = p.view?.kind === "agent" ? p.view.id : undefined;
  const resetOrder: MenuItem = { id: "sidebar:reset-order", text: "Reset Order", action: () => p.order.change(reset) };

  // A new selection shows its dot's card for a moment (not on the rail's first showing).
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const n = selected && p.numbers.get(selected);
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

  const dot = (r: AgentRow) => {
    const n = p.numbers.get(r.id);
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
          data-rail-agent={r.id}
          onClick={() => p.onSelect({ kind: "agent", id: r.id })}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            void popupMenu([...p.agentMenu(r), { separator: true }, { ...resetOrder, id: "extra:0" }]);
          }}
          className={classNames(
            "grid size-7 place-items-center rounded-md",
            selected === r.id && "bg-black/[0.07] dark:bg-white/10",
          )}
        >
          <StatusIcon status={r.status} tooltip={false} />
        </button>
      </Tip>
    );
  };

  const entry = (e: RailEntry): ReactNode => {
    if (e.kind === "group")
      return (
        <div key={e.key} data-rail-group={e.label} title={e.label} className="flex flex-col items-center gap-1">
          <span className="h-[3px] w-4 rounded-full" style={{ background: seriesColor(e.label) }} />
          {e.agents.map(dot)}
        </div>
      );
    const isFolded = folded.has(e.key);
    const holdsSelected = e.agents.some((a) => a.id === selected);
    const waiting = e.agents.some((a) => a.status === "waiting");
    return (
      <div key={e.key} data-rail-space={e.space.name} className="flex flex-col items-center gap-1">
        <Tip content={spaceTip(e.space.name, e.agents.length, isFolded)}>
          <button
            type="button"
            aria-label={spaceTip(e.space.name, e.agents.length, isFolded)}
            aria-expanded={!isFolded}
            onClick={() => setFolded((f) => toggleFolded(f, e.key))}
            className={classNames("relative rounded p-0.5", isFolded && holdsSelected && "ring-2 ring-brand-500")}
          >
            <SpaceLogo space={e.space} size={22} />
            {isFolded && waiting && (
              <span className="absolute -top-0.5 -right-0.5 size-2 rounded-full bg-amber-500 ring-2 ring-sidebar" />
            )}
          </button>
        </Tip>
        {!isFolded && e.agents.map(dot)}
      </div>
    );
  };

  const entries = railEntries(p.sort, p.tree, p.recent);
  return (
    <aside data-rail className="flex h-full w-11 flex-col items-center gap-1 pb-2">
      <div className="h-[52px] shrink-0" />
      {VIEWS.map((v) => {
        const Icon = v.icon;
        return (
          <Tip
            key={v.kind}
            content={
              <span>
                {v.label} <span className="text-ink-3">{primaryKeys(v.key)}</span>
              </span>
            }
          >
            <button
              type="button"
              aria-label={v.label}
              onClick={() => p.onSelect({ kind: v.kind })}
              onContextMenu={(e) => {
                e.preventDefault();
                void popupMenu([
                  {
                    id: `rail:float:${v.kind}`,
                    text: `Open ${v.label} in Its Own Window`,
                    action: () => p.onFloatView(v.kind),
                  },
                ]);
              }}
              className={classNames(
                "relative grid size-8 place-items-center rounded-md text-ink-2",
                p.view?.kind === v.kind ? "bg-black/[0.07] dark:bg-white/10" : "hover:bg-black/5",
              )}
            >
              <Icon size={16} />
              {v.kind === "queue" && p.scheduled > 0 && (
                <span
                  data-scheduled-dot
                  title={`${p.scheduled} scheduled`}
                  className="absolute top-1 right-1 size-1.5 rounded-full bg-brand-500"
                />
              )}
            </button>
          </Tip>
        );
      })}
      <div className="my-1 h-px w-6 bg-line-strong" />
      <div
        data-rail-agents
        className="flex min-h-0 w-full flex-1 flex-col items-center gap-1 overflow-y-auto"
        onContextMenu={(e) => {
          if (e.target !== e.currentTarget) return;
          e.preventDefault();
          void popupMenu([
            ...(p.onClearEnded
              ? [{ id: "sidebar:clear-ended", text: "Clear Ended Sessions…", action: p.onClearEnded }]
              : []),
            resetOrder,
          ]);
        }}
      >
        {entries.map((e, i) => (
          <div key={e.key} className="flex w-full flex-col items-center gap-1">
            {i > 0 && <div className="my-0.5 h-px w-5 bg-line" />}
            {entry(e)}
          </div>
        ))}
      </div>
      <button
        type="button"
        title={`Keyboard shortcuts (${primaryKeys("/")})`}
        aria-label="Keyboard shortcuts"
        onClick={p.onShortcuts}
        className="grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5"
      >
        <Keyboard size={16} />
      </button>
      <button
        type="button"
        title={`Show the sidebar (${primaryKeys("0")})`}
        aria-label="Show the sidebar"
        onClick={p.onCollapse}
        className="grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5"
      >
        <PanelLeftOpen size={16} />
      </button>
    </aside>
  );
}
