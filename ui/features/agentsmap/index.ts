export {
  bandGeometry,
  relationsAt,
  resolveAgent,
  trafficMessages,
  type MapAgent,
  type Message,
  type Pair,
  type Relation,
  type WorkEntry,
} from "./relations";
