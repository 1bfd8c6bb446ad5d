import { useEffect, useMemo, useState } from "react";
import { useStore } from "../../shell/store";
import type { RateLimit } from "../../shell/types";
import type { AgentRow } from "../agents";
import { CostsView } from "./CostsView";
import { buildCostsModel, rangeChoices } from "./model";
import { useRetention } from "./retention";
import { createCostReportStore, type CostReportStore } from "./report";

/**
 * The Costs view. The main window hands it the report store it keeps for its
 * whole life; a view window has none and keeps one while the view is open.
 */
export function CostsPage({
  agents,
  limits,
  onJump,
  reports,
  colors,
}: {
  agents: readonly AgentRow[];
  limits: readonly RateLimit[];
  onJump: (id: string) => void;
  reports?: CostReportStore;
  /** Each agent's colour (`agentColors` of the sidebar's tree). */
  colors?: ReadonlyMap<string, string>;
}) {
  const [own] = useState(() => (reports ? null : createCostReportStore()));
  useEffect(() => own?.start(), [own]);
  const store = reports ?? own!;
  const report = useStore(store);
  const [range, setRange] = useState(30);
  const retention = useRetention();
  const allowed = rangeChoices(retention.days).some(([d]) => d === range);
  useEffect(() => {
    if (!allowed) setRange(30);
  }, [allowed]);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(t);
  }, []);
  const day = new Date(now).toDateString();
  const model = useMemo(
    () => buildCostsModel(report.report?.data, agents, range, new Date(now)),
    // the model changes with the calendar day, not every tick
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [report.report, agents, range, day],
  );
  return (
    <CostsView
      model={model}
      range={range}
      setRange={setRange}
      report={report}
      refresh={() => void store.refresh()}
      agents={agents.map((a) => ({ ...a, session: a.session as { costUsd?: number } | undefined }))}
      limits={limits}
      now={now}
      onJump={onJump}
      retention={retention}
      colors={colors}
    />
  );
}
