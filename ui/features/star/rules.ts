// When the page tells the core about a moment, when it shows an invitation, and
// the invitation's words.
export interface StarPrompt {
  reason: string;
  minutes: number | null;
  mode: string;
  login: string | null;
}

export type StarMoment = { kind: "turn" } | { kind: "answered" } | { kind: "underway"; minutes: number };

/**
 * The moments of a new list of rows against the statuses seen before; `seen`
 * is updated. The first list only records.
 */
export function statusMoments(
  seen: Map<string, string>,
  rows: readonly { id: string; status: string; unplugged?: unknown }[],
): StarMoment[] {
  const out: StarMoment[] = [];
  for (const r of rows) {
    if (r.unplugged) continue;
    const before = seen.get(r.id);
    seen.set(r.id, r.status);
    if (before === "working" && r.status === "idle") out.push({ kind: "turn" });
    else if (before === "waiting" && r.status === "working") out.push({ kind: "answered" });
  }
  return out;
}

export interface LidFacts {
  lidClosed: boolean;
  mode: string;
  working: number;
}

/** The lid moment after a new Underway status, and the moment to send, if any. */
export function lidStep(at: number | null, s: LidFacts, now: number): { at: number | null; moment?: StarMoment } {
  if (s.lidClosed) return { at: at ?? (s.mode === "underway" && s.working > 0 ? now : null) };
  if (at === null) return { at: null };
  return { at: null, moment: { kind: "underway", minutes: Math.floor((now - at) / 60_000) } };
}

export const QUIET_AFTER_KEY = 5000;
/** After the welcome tour the user is setting up: no invitation in these first minutes. */
export const QUIET_AFTER_TOUR = 10 * 60_000;

export const mayShow = (p: {
  anyWaiting: boolean;
  focused: boolean;
  lastKey: number;
  tourEnded: number;
  now: number;
}) => !p.anyWaiting && p.focused && p.now - p.lastKey >= QUIET_AFTER_KEY && p.now - p.tourEnded >= QUIET_AFTER_TOUR;

/** The sample invitation of a "star…" tip. */
export function sampleFor(detail: string): StarPrompt {
  const reason = detail.split(":")[1] || "turn";
  return { reason, minutes: reason === "underway" ? 47 : null, mode: "gh", login: "octocat" };
}

export function duration(minutes: number): string {
  return minutes >= 90 ? `${Math.floor(minutes / 60 + 0.5)} h` : `${minutes} min`;
}

export function inviteTitle(p: Pick<StarPrompt, "reason" | "minutes">): string {
  if (p.reason === "underway") return `Your agents worked ${duration(p.minutes ?? 0)} with the lid closed`;
  if (p.reason === "answered") return "No agent left waiting";
  return "Your first agent is on the bridge";
}

const FIRST: Record<string, string> = {
  turn: "You're all set: Korvane will nudge you whenever an agent needs you. ",
  answered: "You've been answering your agents the moment they need you. ",
};

export const inviteText = (reason: string) =>
  `${FIRST[reason] ?? ""}Korvane is free and built by one person. If it's useful, a GitHub star helps other Claude Code users find it.`;

export function modeNote(p: Pick<StarPrompt, "mode" | "login">, short = false): string {
  if (p.mode !== "gh") return short ? "Opens GitHub in your browser." : "Opens Korvane on GitHub in your browser.";
  const who = `Stars with your GitHub CLI account${p.login ? ` (@${p.login})` : ""}`;
  return short ? `${who}.` : `${who}. Nothing else is shared.`;
}

export type StarButtonState = "idle" | "busy" | "starred" | "opened";
export const STAR_LABELS: Record<StarButtonState, string> = {
  idle: "Star on GitHub",
  busy: "Starring…",
  starred: "Starred, thank you!",
  opened: "GitHub opened",
};
