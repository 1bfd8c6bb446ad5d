// The left column: the sidebar with its footer, or the narrow rail.
import { ViewBoundary } from "../../shell/ViewBoundary";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { helpMenuItems } from "../browserhost";
import type { AgentRow, AgentStoreView } from "../agents";
import type { Artifact, useArtifactSeen } from "../artifacts";
import { ops, type UiState } from "../layout";
import type { OrderView } from "../order";
import { agentMenu, type ActionContext } from "../pane";
import { VIEW_TITLES, type View } from "../palette";
import { keyHost } from "../shortcuts";
import { scheduledCount, Sidebar, SidebarFooter, SidebarRail } from "../sidebar";
import type { Notify } from "./notice";
import type { FrameStores } from "./useFrameStores";
import type { useNavigationOrder } from "./useNavigationOrder";
import type { usePluginBehind } from "./usePluginBehind";
import type { Selection } from "./useSelection";

interface Props {
  stores: FrameStores;
  seen: ReturnType<typeof useArtifactSeen>;
  ui: UiState;
  agentsView: AgentStoreView;
  orderView: OrderView;
  rows: AgentRow[];
  order: ReturnType<typeof useNavigationOrder>;
  selection: Selection;
  plugin: ReturnType<typeof usePluginBehind>;
  ctx: ActionContext;
  notify: Notify;
  onNew: (cwd?: string) => void;
  onShortcuts: () => void;
  onClearEnded: () => void;
  todayCost: number | null;
  closing: ReadonlySet<string>;
}

export function LeftColumn(p: Props) {
  const { ui, agentsView, orderView, order, selection, plugin } = p;
  const { navigation, numbers, sort } = order;
  const applyUi = p.stores.layout.apply;
  const unplugged = p.rows.filter((r) => r.unplugged);
  const floatView = (kind: View) =>
    invoke("float_open", { sessionId: `view-${kind}`, title: VIEW_TITLES[kind] }).catch((e) =>
      p.notify(String(e), "error"),
    );
  // A browser tab has no menu bar: its Help items live in the list's menu.
  const helpMenu = async () => helpMenuItems(p.onShortcuts, p.notify, await invoke("usage_sharing").catch(() => null));
  return (
    <div
      className={classNames(
        "h-full shrink-0 transition-[width] duration-200 ease-out motion-reduce:transition-none",
        ui.leftCollapsed ? "w-11" : "w-[272px]",
      )}
    >
      <ViewBoundary name="The sidebar">
        {ui.leftCollapsed ? (
          <SidebarRail
            tree={orderView.tree}
            recent={sort === "recent" ? navigation : []}
            sort={sort}
            order={p.stores.order}
            view={selection.view}
            numbers={numbers}
            scheduled={scheduledCount(agentsView.queues)}
            onSelect={selection.showAgent}
            onFloatView={floatView}
            onCollapse={() => applyUi(ops.toggleLeft())}
            onShortcuts={p.onShortcuts}
            onClearEnded={p.onClearEnded}
            agentMenu={(r) => agentMenu(r, p.ctx)}
          />
        ) : (
          <Sidebar
            order={p.stores.order}
            tree={orderView.tree}
            suggestion={orderView.suggestions[0]}
            recent={sort === "recent" ? navigation : []}
            numbers={numbers}
            sort={sort}
            onSort={order.setSort}
            view={selection.view}
            now={agentsView.now}
            queues={agentsView.queues}
            artifactCount={agentsView.artifacts.length}
            onSelect={selection.showAgent}
            onNew={(cwd) => p.onNew(cwd?.startsWith("/") ? cwd : undefined)}
            moreMenu={keyHost() === "browser" ? helpMenu : undefined}
            onFloatView={floatView}
            unseenArtifacts={agentsView.artifacts.filter((a) => p.seen.isUnseen(a as Artifact)).length}
            requests={agentsView.requests}
            closing={p.closing}
            onCollapse={() => applyUi(ops.toggleLeft())}
            onClearEnded={p.onClearEnded}
            agentMenu={(r) => agentMenu(r, p.ctx)}
            loading={!agentsView.loaded}
            footer={
              <SidebarFooter
                rateLimits={agentsView.rateLimits}
                todayCost={p.todayCost}
                now={agentsView.now}
                pluginBehind={{ count: plugin.behind.length, reload: () => void plugin.reload(plugin.behind) }}
                unplugged={{
                  installed: agentsView.pluginInstalled,
                  count: unplugged.length,
                  open: () => unplugged[0] && selection.select({ kind: "agent", id: unplugged[0].id }),
                }}
                onCosts={() => selection.setView({ kind: "costs" })}
                onShortcuts={p.onShortcuts}
              />
            }
          />
        )}
      </ViewBoundary>
    </div>
  );
}
