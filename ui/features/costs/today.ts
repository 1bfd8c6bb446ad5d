// Today's cost for the main window: its sidebar footer shows it and the tray is
// told whenever it changes. The report store it reads lives as long as the window.
import { useEffect, useMemo } from "react";
import { invoke } from "../../shell/commands";
import { useStore } from "../../shell/store";
import { buildCostsModel, knownToday } from "./model";
import type { CostReportStore } from "./report";

export function useTodayCost(store: CostReportStore, now: number): number | null {
  const { report } = useStore(store);
  const day = new Date(now).toDateString();
  const today = useMemo(
    () => knownToday(buildCostsModel(report?.data, [], 1, new Date(now))),
    // today's figure changes with the report and the calendar day, not every tick
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [report, day],
  );
  const known = report?.data !== undefined;
  useEffect(() => {
    if (known) invoke("tray_today", { usd: today }).catch(() => {});
  }, [known, today]);
  return today;
}
