import type { AgentRow } from "../agents";

export const isPluggedAgent = (r: AgentRow) => !!r.session && !r.unplugged && !r.pluginDown;

export type OnboardingDecision = "wait" | "none" | "done" | "show";

export function onboardingState(
  uiLoaded: boolean,
  agentsLoaded: boolean,
  onboarded: boolean | undefined,
  rows: readonly AgentRow[],
): OnboardingDecision {
  if (!uiLoaded || !agentsLoaded) return "wait";
  if (onboarded) return "none";
  return rows.some(isPluggedAgent) ? "done" : "show";
}

const startedAt = (r: AgentRow) => r.cli?.startedAt ?? r.session?.startedAt ?? 0;

/** The agent the last step follows: the newest busy plugged agent, else the newest plugged one. */
export function followedAgent(rows: readonly AgentRow[]): AgentRow | undefined {
  const plugged = rows.filter(isPluggedAgent);
  const busy = plugged.filter((r) => ["working", "waiting", "starting"].includes(r.status));
  const pool = busy.length ? busy : plugged;
  return pool.reduce<AgentRow | undefined>(
    (best, r) => (!best || startedAt(r) > startedAt(best) ? r : best),
    undefined,
  );
}

const turnEnded = (r: AgentRow) => r.session?.lastTurn?.endedAt;

/**
 * A plugged agent's first reply landed: it went from working or waiting to idle,
 * or it is idle with a turn that ended since the last look (a fast reply starts
 * and ends between two looks, so the page never sees it working).
 */
export function replyLanded(before: readonly AgentRow[], after: readonly AgentRow[]): boolean {
  const prev = new Map(before.filter(isPluggedAgent).map((r) => [r.id, r]));
  return after.some((r) => {
    if (!isPluggedAgent(r) || r.status !== "idle") return false;
    const was = prev.get(r.id);
    if (["working", "waiting"].includes(was?.status ?? "")) return true;
    const ended = turnEnded(r);
    return ended !== undefined && ended !== (was && turnEnded(was));
  });
}
