// The map's traffic: messages and work entries polled from the core with a
// cursor and merged into a bounded state; and prompts queued until another
// agent finishes.
import { useEffect, useMemo, useState } from "react";
import { invoke } from "../../shell/commands";
import type { QueueEntry } from "../../shell/types";
import { alreadySent, sentEntries, type QueueItem } from "../upnext";
import { trafficMessages, type MapAgent, type Message, type WorkEntry } from "./relations";

export interface TrafficState {
  seq: number;
  messages: Message[];
  work: WorkEntry[];
}

export interface TrafficAnswer {
  seq?: number;
  messages?: Message[];
  work?: WorkEntry[];
}

export const EMPTY_TRAFFIC: TrafficState = { seq: 0, messages: [], work: [] };

const WEEK_MS = 604_800_000;
const WORK_KEEP_MS = 43_200_000;
const MAX_MESSAGES = 3000;
export const POLL_MS = 3000;

export function mergeTraffic(state: TrafficState, answer: TrafficAnswer, now: number): TrafficState {
  const seq = answer.seq ?? 0;
  const newMessages = answer.messages ?? [];
  const newWork = answer.work ?? [];
  if (!newMessages.length && !newWork.length) return seq === state.seq ? state : { ...state, seq };
  let messages = state.messages;
  if (newMessages.length) {
    const ids = new Set(messages.map((m) => m.id));
    messages = [...messages, ...newMessages.filter((m) => !ids.has(m.id))]
      .filter((m) => m.at >= now - WEEK_MS)
      .sort((a, b) => a.at - b.at)
      .slice(-MAX_MESSAGES);
  }
  let work = state.work;
  if (newWork.length) {
    const seen = new Set(work.map((e) => `${e.at}\n${e.session}`));
    work = [...work, ...newWork.filter((e) => !seen.has(`${e.at}\n${e.session}`))]
      .filter((e) => e.at >= now - WORK_KEEP_MS)
      .sort((a, b) => a.at - b.at);
  }
  return { seq, messages, work };
}

/** Polls `agent_traffic` every 3 s while the view lives and the page is visible. */
export function useAgentTraffic(agents: readonly MapAgent[]): {
  messages: Message[];
  work: WorkEntry[];
  received: boolean;
} {
  const [state, setState] = useState<TrafficState & { received: boolean }>({ ...EMPTY_TRAFFIC, received: false });
  useEffect(() => {
    let cursor = 0;
    let busy = false;
    let gone = false;
    const poll = () => {
      if (busy || gone || document.visibilityState === "hidden") return;
      busy = true;
      invoke("agent_traffic", { after: cursor }).then(
        (answer) => {
          busy = false;
          if (gone) return;
          // A page test's stand-in core may answer nothing.
          const a: TrafficAnswer = answer ?? {};
          cursor = a.seq ?? 0;
          setState((s) => {
            const merged = mergeTraffic(s, a, Date.now());
            return merged === s && s.received ? s : { ...merged, received: true };
          });
        },
        () => {
          busy = false;
        },
      );
    };
    poll();
    const timer = setInterval(poll, POLL_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, []);
  const messages = useMemo(() => trafficMessages(state.messages, agents), [state.messages, agents]);
  return { messages, work: state.work, received: state.received };
}

export interface QueuedWait {
  id: string;
  from: string;
  to: string;
  text: string;
  at: number;
  count: number;
}

/** Prompts an agent has queued until another listed agent finishes, one edge per pair. */
export function queuedWaits(queues: Readonly<Record<string, QueueEntry>>, agents: readonly MapAgent[]): QueuedWait[] {
  const listed = new Set(agents.map((a) => a.id));
  const out = new Map<string, QueuedWait>();
  for (const owner of Object.keys(queues).sort()) {
    if (!listed.has(owner)) continue;
    const entry = queues[owner];
    for (const item of (entry?.queue?.items ?? []) as QueueItem[]) {
      const after = item.after;
      if (after?.kind !== "session-idle" || typeof after.sessionId !== "string") continue;
      if (after.sessionId === owner || !listed.has(after.sessionId)) continue;
      if (alreadySent(item, sentEntries(entry))) continue;
      const key = `${owner}>${after.sessionId}`;
      const had = out.get(key);
      if (had) had.count++;
      else
        out.set(key, {
          id: `wait:${key}`,
          from: owner,
          to: after.sessionId,
          text: item.text ?? "",
          at: typeof item.createdAt === "number" ? item.createdAt : 0,
          count: 1,
        });
    }
  }
  return [...out.values()];
}
