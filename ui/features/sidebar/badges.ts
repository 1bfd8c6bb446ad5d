// The counts and lines the sidebar and its rail show beside views and rows: the
// scheduled Up next items, the new artifacts, and an agent's pending request.
import type { AgentRequest, QueueEntry } from "../../shell/types";
import type { AgentRow } from "../agents";
import { hasTimeTrigger, pendingItems } from "../upnext";

/** Pending Up next items of all sessions whose trigger is a time or a schedule. */
export function scheduledCount(queues: Readonly<Record<string, QueueEntry>>): number {
  let n = 0;
  for (const entry of Object.values(queues)) n += pendingItems(entry).filter(hasTimeTrigger).length;
  return n;
}

/** The Artifacts entry's pill: "<n> new" while unseen artifacts exist, else the plain count. */
export function artifactsPill(unseen: number, count: number): { text: string; title?: string; fresh: boolean } | null {
  if (unseen > 0)
    return { text: `${unseen} new`, title: `${unseen} new ${unseen === 1 ? "artifact" : "artifacts"}`, fresh: true };
  return count > 0 ? { text: String(count), fresh: false } : null;
}

/**
 * "Moving into Korvane" or "Closing · waiting: …" while a request of a running
 * agent is not yet served; "Closing…" from the moment a close was asked here.
 */
export function requestLine(
  row: Pick<AgentRow, "cli">,
  request: AgentRequest | undefined,
  closing = false,
): string | null {
  const pending = !!row.cli && !!request && !request.servedAt;
  if (pending && request.action === "handoff") return "Moving into Korvane";
  if (pending && request.waiting) return `Closing · waiting: ${request.waiting}`;
  return pending || closing ? "Closing…" : null;
}
