// Draws each kind of item of the agent list: an agent row, a folder group's
// header, a project's header, and the hint of an empty project.
import type { Dispatch, MutableRefObject, ReactNode, SetStateAction } from "react";
import { seriesColor, stripSharedPrefix } from "../../shell/format";
import type { AgentRequest, QueueEntry } from "../../shell/types";
import type { AgentRow } from "../agents";
import { popupMenu, type MenuItem } from "../menus";
import {
  groupKey,
  moveGroupTo,
  orderKey,
  placeAgents,
  projectNameFor,
  reset,
  spaceKey,
  type AgentGroup,
  type OrderStore,
  type SidebarNode,
} from "../order";
import { dropHint, type ListItem } from "./items";
import { requestLine } from "./badges";
import { AgentRowItem, GroupHeader } from "./Row";
import { SpaceHeader } from "./SpaceHeader";
import type { ProjectMenus } from "./useProjectMenus";
import type { MainView } from "./views";

const pending = (q: QueueEntry | undefined) => q?.queue?.items?.length ?? 0;

export interface ItemContext {
  order: OrderStore;
  tree: SidebarNode[];
  numbers: Map<string, number>;
  now: number;
  queues: Record<string, QueueEntry>;
  requests?: Record<string, AgentRequest>;
  closing?: ReadonlySet<string>;
  onSelect: (view: MainView) => void;
  onNew: (cwd?: string) => void;
  agentMenu: (row: AgentRow) => MenuItem[];
  ordered: boolean;
  selectedId: string | undefined;
  folded: ReadonlySet<string>;
  fold: (key: string) => void;
  menus: ProjectMenus;
  renamingSpace: string | null;
  setRenamingSpace: (id: string | null) => void;
  appearance: string | null;
  setAppearance: Dispatch<SetStateAction<string | null>>;
  logoButton: MutableRefObject<HTMLElement | null>;
}

/** The drag under way: the dragged item's id and the one it is over. */
export interface DragState {
  active: string | null;
  over: string | null;
}

export function itemViews(c: ItemContext) {
  const { folded, menus } = c;
  const rowView = (item: Extract<ListItem, { kind: "row" }>) => {
    const r = item.row;
    return (
      <AgentRowItem
        row={r}
        number={c.numbers.get(r.id)}
        selected={c.selectedId === r.id}
        recent={!c.ordered}
        now={c.now}
        queued={pending(c.queues[r.id])}
        request={requestLine(r, c.requests?.[r.id], !!c.closing?.has(r.id))}
        onSelect={() => c.onSelect({ kind: "agent", id: r.id })}
        onMenu={() => {
          const extra = c.ordered
            ? menus.moveItems(
                item.space?.id,
                "extra:",
                (o, _tree, target) => placeAgents(o, groupKey(r), [orderKey(r)], target),
                "New project",
              )
            : [];
          void popupMenu([
            ...c.agentMenu(r),
            { separator: true },
            ...extra,
            { id: `extra:${extra.length}`, text: "Reset Order", action: () => c.order.change(reset) },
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
        onFold={() => c.fold(g.slot)}
        onNew={() => c.onNew(g.key)}
        onMenu={() =>
          popupMenu([
            { id: `group:new:${g.key}`, text: `New Agent in ${label}`, action: () => c.onNew(g.key) },
            { separator: true },
            ...menus.moveItems(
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

  const spaceView = (n: Extract<SidebarNode, { kind: "space" }>, drag: DragState) => {
    const s = n.space;
    return (
      <SpaceHeader
        space={s}
        rows={n.groups.flatMap((g) => g.agents)}
        order={c.order}
        folded={folded.has(spaceKey(s.id))}
        onFold={() => c.fold(spaceKey(s.id))}
        hint={dropHint(drag.active, drag.over, c.tree, s.id)}
        renaming={c.renamingSpace === s.id}
        setRenaming={c.setRenamingSpace}
        appearanceOpen={c.appearance === s.id}
        setAppearance={c.setAppearance}
        logoButton={c.logoButton}
      />
    );
  };

  const itemView = (item: ListItem, drag: DragState): ReactNode => {
    if (item.kind === "row") return rowView(item);
    if (item.kind === "group") return groupView(item.group, item.space?.id);
    if (item.kind === "space") return spaceView(item.node, drag);
    return (
      <p className="px-2 py-1.5 text-xs text-ink-3">
        Drag agents or groups here, or right-click one and choose Move to {item.space.name}.
      </p>
    );
  };

  return { rowView, itemView };
}

export type ItemViews = ReturnType<typeof itemViews>;
