// The cost report is ccusage's output as the core kept it: every member the view
// reads is checked here, where the report enters the page. A day or a model
// share of the wrong shape is left out with a log line, a bad member of a good
// one is dropped (a day without its date is read as the model says), and a
// report without its fetch time is no report.
import { clean, isObject, LEFT_OUT, list, logOnce, map, obj, oneOf, type Shape } from "../../shell/intake";
import type { ReportData } from "./model";

export interface CostReport {
  fetchedAt: number;
  data?: ReportData;
}

const BREAKDOWN = obj({
  modelName: "text",
  cost: "number",
  missingPricing: "bool",
  inputTokens: "number",
  outputTokens: "number",
  cacheCreationTokens: "number",
  cacheReadTokens: "number",
});

const DAY = obj({
  date: "text",
  period: "text",
  totalCost: "number",
  totalTokens: "number",
  modelBreakdowns: list(BREAKDOWN),
});

const DATA: Shape = obj({
  projects: map(list(DAY)),
  daily: list(DAY),
  totals: obj({ unpricedModels: list("text") }),
  folders: map("text"),
  prices: oneOf("online", "offline"),
});

/** The report as the view may read it; null for anything that is none. */
export function intakeCostReport(raw: unknown): CostReport | null {
  if (raw === null || raw === undefined) return null;
  if (!isObject(raw) || typeof raw.fetchedAt !== "number" || !Number.isFinite(raw.fetchedAt)) {
    logOnce("Korvane: left out the cost report: no fetch time");
    return null;
  }
  if (raw.data === undefined || raw.data === null) return { fetchedAt: raw.fetchedAt };
  const kept = clean(raw.data, DATA, "the cost report");
  if (kept === LEFT_OUT) return { fetchedAt: raw.fetchedAt };
  return { fetchedAt: raw.fetchedAt, data: kept as ReportData };
}
