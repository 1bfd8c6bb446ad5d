// The main window's upkeep of the queues: a superseded session's queue moves to
// its successor, and items already sent leave the file.
import { useEffect, useRef } from "react";
import { invoke } from "../../shell/commands";
import { sentEntries, type QueueView } from "./labels";
import { alreadySent } from "./rules";

export const UPKEEP_DELAY_MS = 1500;

export type UpkeepStep =
  { cmd: "queue_move"; from: string; to: string } | { cmd: "queue_save"; sessionId: string; queue: object };

/** What the upkeep does for the queues as they stand. */
export function upkeepSteps(
  queues: Readonly<Record<string, QueueView>>,
  successors: ReadonlyMap<string, string>,
): UpkeepStep[] {
  const steps: UpkeepStep[] = [];
  for (const [sessionId, entry] of Object.entries(queues)) {
    const next = successors.get(sessionId);
    if (next && next !== sessionId) {
      steps.push({ cmd: "queue_move", from: sessionId, to: next });
      continue;
    }
    const q = entry.queue;
    if (!q) continue;
    const sent = sentEntries(entry);
    const items = q.items ?? [];
    const kept = items.filter((i) => !alreadySent(i, sent));
    if (kept.length !== items.length) steps.push({ cmd: "queue_save", sessionId, queue: { ...q, items: kept } });
  }
  return steps;
}

export function useQueueUpkeep(
  queues: Readonly<Record<string, QueueView>>,
  successors: ReadonlyMap<string, string>,
): void {
  const latest = useRef({ queues, successors });
  latest.current = { queues, successors };
  useEffect(() => {
    const t = setTimeout(() => {
      for (const s of upkeepSteps(latest.current.queues, latest.current.successors)) {
        const done =
          s.cmd === "queue_move"
            ? invoke("queue_move", { from: s.from, to: s.to })
            : invoke("queue_save", { sessionId: s.sessionId, queue: s.queue });
        // Nothing is lost when it fails (the queue stays whole where it was, and
        // the next change tries again); the console keeps the reason.
        done.catch((e: unknown) => console.warn(`Korvane: ${s.cmd} failed: ${String(e)}`));
      }
    }, UPKEEP_DELAY_MS);
    return () => clearTimeout(t);
  }, [queues, successors]);
}
