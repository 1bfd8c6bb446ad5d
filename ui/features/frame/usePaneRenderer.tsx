// Draws one agent's pane (whole, its main part in a split, or its inspector)
// with everything the frame knows about it.
import { useMemo, type ReactNode } from "react";
import type { useAgentActions, useRename } from "../actions";
import type { Artifact } from "../artifacts";
import type { AgentRow, AgentStoreView } from "../agents";
import type { Handoff } from "../handoff";
import type { UiState } from "../layout";
import { agentColors, type OrderView } from "../order";
import { AgentPane, type ActionContext } from "../pane";
import type { ConfirmRequest } from "../parts";
import { floatAgent, FloatedPane } from "../windows";
import type { FrameStores } from "./useFrameStores";
import type { usePluginBehind } from "./usePluginBehind";

type PaneSlot = { active: boolean; onClose?: () => void };
type PanePart = "all" | "main" | "inspector";
export type PaneRenderer = (r: AgentRow, pane?: PaneSlot, part?: PanePart) => ReactNode;

interface Options {
  stores: FrameStores;
  agentsView: AgentStoreView;
  orderView: OrderView;
  ui: UiState;
  rows: AgentRow[];
  floats: string[];
  handoffs: Handoff[];
  acts: ReturnType<typeof useAgentActions>;
  renaming: ReturnType<typeof useRename<AgentRow>>;
  plugin: ReturnType<typeof usePluginBehind>;
  ctx: ActionContext;
  onConfirm: (req: ConfirmRequest) => void;
}

/** Returns the full pane renderer and the one that leaves a floated agent's pane to its window. */
export function usePaneRenderer(o: Options): { paneFor: PaneRenderer; shownPane: PaneRenderer } {
  const { agentsView, orderView, rows } = o;
  // Each agent's project colour, for the name card its pane shows.
  const projectColors = useMemo(() => agentColors(orderView.tree), [orderView.tree]);

  const paneFor: PaneRenderer = (r, pane, part) => (
    <AgentPane
      key={`${r.id}-${part ?? "all"}`}
      agent={r}
      projectColor={projectColors.get(r.id)}
      artifacts={agentsView.artifacts.filter((a) => a.sessionId === r.id) as Artifact[]}
      now={agentsView.now}
      part={part}
      pane={pane}
      ui={o.ui}
      layout={o.stores.layout}
      restarts={o.stores.restarts}
      dense={!!pane && o.ui.densePanes}
      onConfirm={o.onConfirm}
      queue={agentsView.queues[r.id]?.queue}
      handoff={o.handoffs.find((h) => h.sessionId === r.id)}
      request={agentsView.requests[r.id]}
      closing={o.acts.closing.has(r.id)}
      rename={o.renaming.editing === r.id ? o.renaming : undefined}
      upNext={{ entry: agentsView.queues[r.id], agents: rows }}
      pluginInstalled={agentsView.pluginInstalled}
      pluginBehind={o.plugin.behind.includes(r.id) ? { reload: () => void o.plugin.reload([r.id]) } : undefined}
      onFloat={() => floatAgent(r, o.ctx.onError)}
      {...o.ctx}
    />
  );

  // A floated agent's pane here holds only a placeholder.
  const shownPane: PaneRenderer = (r, pane, part) =>
    o.floats.includes(r.id) && part !== "inspector" ? (
      <FloatedPane agent={r} onError={o.ctx.onError} />
    ) : (
      paneFor(r, pane, part)
    );

  return { paneFor, shownPane };
}
