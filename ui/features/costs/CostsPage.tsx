import { useEffect, useMemo, useState } from "react";
import { invoke } from "../../shell/commands";
import { useStore } from "../../shell/store";
import type { RateLimit } from "../../shell/types";
import type { AgentRow } from "../agents";
import { CostsView } from "./CostsView";
import { buildCostsModel, rangeChoices } from "./model";
import { useRetention } from "./retention";
import { createCostReportStore } from "./report";

/** The Costs view with its own report, refreshed while it is shown. */
export function CostsPage({
  agents,
  limits,
  onJump,
}: {
  agents: readonly AgentRow[];
  limits: readonly RateLimit[];
  onJump: (id: string) => void;
}) {
  const [store] = useState(() => createCostReportStore());
  useEffect(() => store.start(), [store]);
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
  useEffect(() => {
    if (model) invoke("tray_today", { usd: model.today }).catch(() => {});
  }, [model?.today]); // eslint-disable-line react-hooks/exhaustive-deps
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
    />
  );
}
