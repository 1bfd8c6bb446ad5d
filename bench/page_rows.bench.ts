// Building the agent rows after a delta, for 1,000 session records and 200 CLI
// agents (target: under 5 ms per delta). The anchor is a JSON round trip of the
// same records, measured in the same run, to compare machines.
import { bench, describe } from "vitest";
import {
  applyDelta,
  buildRows,
  latestRateLimits,
  successorMap,
  withUpdates,
} from "../ui/features/agents";
import { derive, keepInStep, normaliseOrder } from "../ui/features/order";
import type { CliAgent, SessionRecord, Snapshot } from "../ui/shell/types";

const NOW = Date.now();
const STATUSES = ["working", "waiting", "idle", "ended", "starting"];
const record = (i: number, at = NOW): SessionRecord => ({
  sessionId: `${i.toString(16).padStart(8, "0")}-4000-8000-${i}`,
  cwd: `/home/dev/project-${i % 40}`,
  project: `project-${i % 40}`,
  name: `agent ${i}`,
  status: STATUSES[i % STATUSES.length],
  updatedAt: at - (i % 3) * 60_000,
  startedAt: at - 3_600_000,
  hasTranscript: true,
  rateLimits:
    i % 50 === 0
      ? [{ kind: "five_hour", percentUsed: i % 100, resetsAt: at + 3_600_000 }]
      : undefined,
  context: { percent: i % 100 },
  ...(i % 97 === 0
    ? {
        supersededBy: `${(i + 1).toString(16).padStart(8, "0")}-4000-8000-${i + 1}`,
      }
    : {}),
});
const records = Array.from({ length: 1000 }, (_, i) => record(i));
const clis: CliAgent[] = Array.from({ length: 200 }, (_, i) => ({
  sessionId: records[i * 5].sessionId,
  id: records[i * 5].sessionId.slice(0, 8),
  name: `agent ${i * 5}`,
  kind: i % 2 ? "interactive" : "background",
  status: i % 3 ? "busy" : "idle",
  state: "running",
  startedAt: NOW - 3_000_000,
  version: "2.0.9",
}));
let snapshot: Snapshot = { sessions: records };
const missing = new Map<string, number>();
const memo = new Map<string, string>();
let tick = 0;
const delta = () => ({
  sessions: { upsert: [record(tick++ % 1000, NOW + tick)], remove: [] },
});

function rebuild() {
  snapshot = applyDelta(snapshot, delta());
  const superseded = successorMap(snapshot.sessions, clis);
  const rows = withUpdates(
    buildRows(snapshot.sessions, clis, NOW, memo, missing, [], superseded),
    "2.0.10",
  );
  latestRateLimits(snapshot.sessions);
  return rows;
}
const rows = rebuild();
const order = keepInStep(
  normaliseOrder(null),
  derive(normaliseOrder(null), rows).groups,
);
const text = JSON.stringify(records);

describe("agent rows, 1,000 records and 200 CLI agents", () => {
  bench("anchor: JSON round trip of the records", () => {
    JSON.parse(JSON.stringify(JSON.parse(text)));
  });
  bench("apply a delta and rebuild the rows", () => {
    rebuild();
  });
  bench("apply a delta, rebuild the rows and the sidebar tree", () => {
    derive(order, rebuild());
  });
});
