// Handoffs as the page follows them, and the texts that decide the dialog's steps.
import { invoke } from "../../shell/commands";

export interface Handoff {
  sessionId: string;
  name: string;
  cwd: string;
  requestedAt: number;
  state: "requested" | "served" | "expired" | "resuming" | "error" | string;
  error?: string | null;
  from: "terminal" | "ended" | string;
}

/** The agent as the dialog reads it. */
export interface HandoffAgent {
  id: string;
  name: string;
  cwd: string;
  status: string;
  cli?: { kind?: string; name?: string } | null;
  session?: { name?: string } | null;
}

/** A request that has not been answered for this long shows the "not answered" note. */
export const SLOW_MS = 30_000;

/** With `from`, the core starts only when it finds the session in that state. */
export const handoffStart = (sessionId: string, name: string, cwd: string, from?: "ended" | "terminal") =>
  invoke("handoff_start", from ? { sessionId, name, cwd, from } : { sessionId, name, cwd });
export const handoffCancel = (sessionId: string) => invoke("handoff_cancel", { sessionId });

export function isNotTrustedError(text: string | null | undefined): boolean {
  return !!text && /workspace not trusted/i.test(text);
}

export function asHandoffs(v: unknown): Handoff[] {
  return Array.isArray(v)
    ? v.filter((h): h is Handoff => !!h && typeof h === "object" && typeof (h as Handoff).sessionId === "string")
    : [];
}

export interface DialogFacts {
  name: string;
  interactive: boolean;
  resuming: boolean;
  slow: boolean;
  shownError: string | null;
  steps: { key: "ask" | "close" | "resume"; done: boolean; active: boolean }[];
  right: "trust" | "retry" | "again" | "hide";
}

/** What the hand-off dialog shows for an agent, its record, and the local state. */
export function dialogFacts(
  agent: HandoffAgent,
  handoff: Handoff | null | undefined,
  waiting: string | null | undefined,
  startError: string | null | undefined,
  local: { error: string | null; retried: boolean },
  now: number,
): DialogFacts {
  const interactive = agent.cli?.kind === "interactive";
  const name = handoff?.name || agent.cli?.name || agent.session?.name || agent.name;
  const state = handoff?.state;
  const shownError =
    local.error ??
    (!local.retried && startError ? startError : null) ??
    (state === "error" ? handoff?.error || "Could not resume it." : null);
  const resuming = handoff ? handoff.from === "ended" : !interactive;
  const slow = !waiting && state === "requested" && interactive && now - (handoff?.requestedAt ?? now) > SLOW_MS;
  const steps: DialogFacts["steps"] = [];
  if (!resuming)
    steps.push(
      {
        key: "ask",
        done: state !== "requested" || !interactive,
        active: state === "requested" && interactive,
      },
      { key: "close", done: !interactive && state !== "requested", active: state === "served" && interactive },
    );
  steps.push({ key: "resume", done: false, active: state === "resuming" && !shownError });
  const right = isNotTrustedError(shownError) ? "trust" : shownError ? "retry" : state === "expired" ? "again" : "hide";
  return { name, interactive, resuming, slow, shownError, steps, right };
}
