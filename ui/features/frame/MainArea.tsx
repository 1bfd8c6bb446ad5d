// The main area: one of the views, the selected agent, or the empty state.
import { AgentsMap } from "../agentsmap";
import { ArtifactsView, type Artifact, type useArtifactSeen } from "../artifacts";
import type { AgentRow, AgentStoreView } from "../agents";
import { CostsPage, type CostReportStore } from "../costs";
import { agentColors, type OrderView } from "../order";
import { VIEW_TITLES } from "../palette";
import type { MainView } from "../sidebar";
import { UpNextView } from "../upnext";
import { AgentArea } from "./AgentArea";
import { EmptyState } from "./EmptyState";

type Props = Omit<Parameters<typeof AgentArea>[0], "selected"> & {
  view: MainView | null;
  selected: AgentRow | undefined;
  rows: AgentRow[];
  agentsView: AgentStoreView;
  orderView: OrderView;
  seen: ReturnType<typeof useArtifactSeen>;
  onError: (text: string) => void;
  costReports: CostReportStore;
  /** The empty state's "Start an agent": the New agent dialog without a folder. */
  onStartAgent: () => void;
};

export function MainArea(p: Props) {
  const { view, rows, agentsView, onSelect } = p;
  if (view?.kind === "costs")
    return (
      <CostsPage
        agents={rows}
        limits={agentsView.rateLimits}
        onJump={onSelect}
        reports={p.costReports}
        colors={agentColors(p.orderView.tree)}
      />
    );
  if (view?.kind === "queue")
    return (
      <UpNextView queues={agentsView.queues} agents={rows} now={agentsView.now} onJump={onSelect} onError={p.onError} />
    );
  if (view?.kind === "artifacts")
    return (
      <ArtifactsView
        artifacts={agentsView.artifacts as Artifact[]}
        agents={rows}
        now={agentsView.now}
        isUnseen={p.seen.isUnseen}
        markSeen={p.seen.markSeen}
        onError={p.onError}
      />
    );
  if (view?.kind === "agents")
    return <AgentsMap tree={p.orderView.tree} agents={rows} queues={agentsView.queues} onJump={onSelect} />;
  if (view && view.kind !== "agent")
    return (
      <div className="grid h-full place-items-center text-sm text-ink-3" data-view={view.kind}>
        <div className="text-center">
          <h1 className="text-lg font-semibold text-ink">{VIEW_TITLES[view.kind]}</h1>
          <p className="mt-1">Nothing here yet.</p>
        </div>
      </div>
    );
  if (p.selected) return <AgentArea {...p} selected={p.selected} />;
  // Until the first snapshot, or while the first agent is being chosen, there are agents to come.
  if (!agentsView.loaded || (!view && rows.length > 0))
    return (
      <div className="grid h-full place-items-center text-sm text-ink-3" data-loading-agents>
        Loading agents…
      </div>
    );
  return <EmptyState pluginInstalled={agentsView.pluginInstalled} onStart={p.onStartAgent} />;
}
