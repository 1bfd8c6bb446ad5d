export { CostsPage } from "./CostsPage";
export { CostsView, PlanLimits, limitLabel, type LiveAgent } from "./CostsView";
export { buildCostsModel, formatDollars, localDay, type CostsModel, type ReportData } from "./model";
export { createCostReportStore, type CostReport, type CostReportState, type CostReportStore } from "./report";
