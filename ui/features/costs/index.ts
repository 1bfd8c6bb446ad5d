import { lazyView } from "../../shell/lazyView";

/** The costs page (its view, model and report) loads when it is first shown. */
export const CostsPage = lazyView(() => import("./CostsPage").then((m) => m.CostsPage));
export type { LiveAgent } from "./CostsView";
export type { CostsModel, ReportData } from "./model";
export type { CostReport, CostReportState, CostReportStore } from "./report";
export { createCostReportStore } from "./report";
export { useTodayCost } from "./today";
