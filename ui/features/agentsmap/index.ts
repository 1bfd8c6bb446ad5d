import { lazyView } from "../../shell/lazyView";

/** The map loads when it is first shown. */
export const AgentsMap = lazyView(() => import("./AgentsMap").then((m) => m.AgentsMap));
export {
  activityHistogram,
  activityScores,
  bandSlots,
  edgeWeights,
  layoutBand,
  layoutCost,
  linkCurve,
  orderBands,
  polylinesCross,
  workingAt,
  type Box,
  type Edge,
} from "./layout";
export {
  bandGeometry,
  nameAddresses,
  relationsAt,
  resolveAgent,
  trafficMessages,
  type MapAgent,
  type Message,
  type Pair,
  type Relation,
  type WorkEntry,
} from "./relations";
export { EMPTY_TRAFFIC, mergeTraffic, queuedWaits, useAgentTraffic, type QueuedWait } from "./traffic";
