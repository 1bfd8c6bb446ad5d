// The estimate for a session's turn (or its sub-agents), and for its background
// commands, from the session record, the clock and what the caches know.
import stripAnsi from "strip-ansi";
import { formatElapsed } from "../../shell/format";
import type { Subagent } from "../../shell/types";
import { parseTailProgress, timeLeftFromReports, usualTimeLeft, type Report, type TailProgress } from "./estimate";

export interface Task {
  status?: string;
  subject?: string;
  activeForm?: string;
}

export interface Job {
  id: string;
  label?: string;
  status?: string;
  output?: string;
  startedAt?: number;
  endedAt?: number;
  exitCode?: number | null;
}

export interface ProgressSession {
  status?: string;
  cwd?: string;
  turn?: { startedAt?: number; progress?: Report[] } | null;
  lastTurn?: { startedAt?: number; endedAt?: number; percent?: number; step?: string };
  tasks?: Task[];
  subagents?: Subagent[];
  jobs?: Job[];
}

export interface TurnProgress {
  elapsed: string;
  steps?: { done: number; total: number };
  step?: string;
  percent?: number;
  reported?: boolean;
  eta?: string;
  usual?: boolean;
  stale?: string;
  long?: boolean;
  paused?: boolean;
  agents?: number;
}

const firstWord = (text: string) => text.split(" ")[0];
const last = <T>(list: readonly T[] | undefined) => (list?.length ? list[list.length - 1] : undefined);

export const runningSubagents = (s: ProgressSession) => (s.subagents ?? []).filter((x) => x.status === "running");

function subagentEstimate(s: ProgressSession, now: number): TurnProgress | null {
  const running = runningSubagents(s);
  if (!running.length) return null;
  const start = Math.min(...running.map((x) => x.startedAt ?? now));
  if (now - start < 10_000) return null;
  const out: TurnProgress = { elapsed: formatElapsed(now - start), agents: running.length };
  let follow: Subagent | undefined;
  for (const x of running)
    if (x.progress?.length && (!follow || last(x.progress)!.percent < last(follow.progress)!.percent)) follow = x;
  out.step = (follow && last(follow.progress)?.step) || (follow ?? running[0]).description;
  if (follow) {
    out.percent = last(follow.progress)!.percent;
    out.reported = true;
    Object.assign(out, timeLeftFromReports(follow.progress!, now));
  }
  return out;
}

export function estimateTurnProgress(
  s: ProgressSession | null | undefined,
  now: number,
  durations?: readonly number[],
): TurnProgress | null {
  if (!s || s.status === "ended") return null;
  const turn = s.turn;
  if (!turn || (s.status !== "working" && s.status !== "waiting")) return subagentEstimate(s, now);
  const started = turn.startedAt ?? now;
  if (now - started < 10_000) return null;
  const out: TurnProgress = { elapsed: formatElapsed(now - started) };
  const tasks = s.tasks ?? [];
  const done = tasks.filter((t) => t.status === "completed").length;
  if (tasks.length > 1 && done < tasks.length) {
    out.steps = { done, total: tasks.length };
    const active = tasks.find((t) => t.status === "in_progress");
    if (active) out.step = active.activeForm || active.subject;
  }
  const reports = (turn.progress ?? []).filter((r) => r.at >= started);
  if (reports.length) {
    const r = last(reports)!;
    out.percent = r.percent;
    out.reported = true;
    if (r.step) out.step = r.step;
    Object.assign(out, timeLeftFromReports(reports, now));
  } else if (out.steps) out.percent = (out.steps.done / out.steps.total) * 100;
  const usual = durations ? usualTimeLeft(durations, now - started) : null;
  if (!out.eta && !out.stale && !out.reported) {
    if (usual?.eta) Object.assign(out, { eta: usual.eta, usual: true });
    else if (usual?.long) out.long = true;
  } else if (out.eta === "estimating…" && usual?.eta) Object.assign(out, { eta: usual.eta, usual: true });
  if (s.status === "waiting") {
    out.paused = true;
    delete out.eta;
    delete out.stale;
  }
  return out;
}

export function isBusy(s: ProgressSession | null | undefined): boolean {
  if (!s || s.status === "ended") return false;
  return (
    (!!s.turn && (s.status === "working" || s.status === "waiting")) ||
    runningSubagents(s).length > 0 ||
    (s.jobs ?? []).some((j) => j.status === "running" && !!j.output)
  );
}

// ---- background commands --------------------------------------------------

export interface TailSeen {
  reports: Report[];
  grewAt: number[];
  size: number;
}

export interface TailEntry {
  parsed: TailProgress;
  seen: TailSeen;
}

export interface TailFile {
  path: string;
  tail: string;
  size: number;
  modifiedAt?: number;
}

/** Output text as lines: control sequences gone, each line's last non-blank carriage-return piece, trimmed. */
export function tailLines(text: string): string {
  return stripAnsi(text)
    .split("\n")
    .map((l) =>
      (
        l
          .split("\r")
          .filter((x) => x.trim())
          .pop() ?? ""
      ).trim(),
    )
    .filter(Boolean)
    .join("\n");
}

/** The cache entry after reading a file's tail at `now`. */
export function updateTail(entry: TailEntry | undefined, file: TailFile, now: number): TailEntry {
  const parsed = parseTailProgress(tailLines(file.tail));
  const seen = entry?.seen ?? { reports: [], grewAt: [], size: -1 };
  let reports = seen.reports;
  if (parsed.percent !== undefined && parsed.percent !== last(reports)?.percent)
    reports = [...reports, { percent: parsed.percent, at: now }].slice(-30);
  let grewAt = seen.grewAt;
  if (file.size !== seen.size && file.size > 0) grewAt = [...grewAt, file.modifiedAt ?? now].slice(-30);
  return { parsed, seen: { reports, grewAt, size: file.size } };
}

export interface JobProgress {
  id: string;
  label: string;
  elapsed: string;
  line: string;
  failed?: string;
  percent?: number;
  count?: string;
  stalled?: string;
  eta?: string;
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : 0;
};

/** The commands worth listing, with what their output says. */
export function jobProgress(s: ProgressSession, tails: ReadonlyMap<string, TailEntry>, now: number): JobProgress[] {
  const out: JobProgress[] = [];
  for (const j of s.jobs ?? []) {
    const entry = j.output ? tails.get(j.output) : undefined;
    const ended = j.status === "failed" || j.status === "killed";
    if (j.status === "running") {
      if (!j.output) continue;
      const grew = last(entry?.seen.grewAt ?? []);
      if (grew !== undefined && now - grew > 1_800_000) continue;
    } else if (!ended || now - (j.endedAt ?? 0) >= 600_000) continue;
    const p: JobProgress = {
      id: j.id,
      label: j.label || "Background command",
      elapsed: formatElapsed((j.endedAt ?? now) - (j.startedAt ?? now)),
      line: entry?.parsed.line ?? "",
    };
    if (j.status === "killed") p.failed = "stopped";
    else if (j.status === "failed") p.failed = `failed${typeof j.exitCode === "number" ? ` (exit ${j.exitCode})` : ""}`;
    else if (entry) {
      const parsed = entry.parsed;
      if (parsed.percent !== undefined) p.percent = parsed.percent;
      if (parsed.done !== undefined) p.count = `${parsed.done}/${parsed.total}`;
      const grew = entry.seen.grewAt;
      if (grew.length >= 3) {
        const gaps = grew.slice(1).map((t, i) => t - grew[i]);
        const since = now - last(grew)!;
        if (since > Math.max(120_000, 5 * median(gaps))) p.stalled = `no output for ${firstWord(formatElapsed(since))}`;
      }
      if (!p.stalled && entry.seen.reports.length >= 2) {
        const eta = timeLeftFromReports(entry.seen.reports, now, 0, 101)?.eta;
        if (eta && eta !== "estimating…") p.eta = eta;
      }
    }
    out.push(p);
  }
  return out;
}

// ---- texts -----------------------------------------------------------------

export function headline(t: TurnProgress): string {
  if (t.agents) return `${t.agents === 1 ? "1 agent" : `${t.agents} agents`} · ${t.step || "working"}`;
  return t.step || "Working";
}

export function counter(t: TurnProgress): string {
  if (t.reported && t.percent !== undefined) return `${Math.round(t.percent)}%`;
  if (t.steps) return `${t.steps.done}/${t.steps.total}`;
  return "";
}

const withLeft = (eta: string) => (eta.endsWith("min") ? `${eta} left` : eta);

export function remaining(t: TurnProgress): string {
  if (t.stale) return t.stale;
  if (t.eta) return `${t.usual ? "usually " : ""}${withLeft(t.eta)}`;
  return t.long ? "longer than usual" : "";
}

export function jobRight(j: JobProgress): string {
  if (j.failed) return j.failed;
  if (j.stalled) return j.stalled;
  const amount = j.count ?? (j.percent !== undefined ? `${Math.round(j.percent)}%` : "");
  return [amount, j.eta ? withLeft(j.eta) : j.elapsed].filter(Boolean).join(" · ");
}
