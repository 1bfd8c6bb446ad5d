// How far along a turn or a background command is, and roughly how long is left.
// Pure functions of their inputs; the clock is an argument.
import { formatElapsed } from "../../shell/format";
import type { ProgressReport } from "../../shell/types";

const firstWord = (text: string) => text.split(" ")[0];

export function formatApprox(min: number): string {
  if (min < 1) return "< 1 min";
  if (min < 10) return `≈ ${Math.round(min)} min`;
  if (min < 20) return `≈ ${Math.round(min / 5) * 5} min`;
  return "20+ min";
}

export function formatRange(low: number, high: number): string {
  const a = Math.max(1, Math.round(low));
  const b = Math.max(a + 1, Math.round(high));
  return b >= 20 ? `${a}+ min` : `${a}–${b} min`;
}

const quantile = (sorted: readonly number[], q: number) =>
  sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

/** The usual time left from past turn durations, or that this turn runs longer than usual. */
export function usualTimeLeft(durations: readonly number[], elapsed: number): { eta?: string; long?: true } | null {
  if (durations.length < 10) return null;
  const kept = durations.filter((d) => d > elapsed).sort((a, b) => a - b);
  if (kept.length < 5) return kept.length < 0.05 * durations.length ? { long: true } : null;
  const [q1, q2, q3] = [0.25, 0.5, 0.75].map((q) => (quantile(kept, q) - elapsed) / 60_000);
  if (q3 < 1) return { eta: "< 1 min" };
  return { eta: q3 / Math.max(q1, 0.5) > 2.5 ? formatRange(q1, q3) : formatApprox(q2) };
}

export type Report = ProgressReport;

/** Time left from progress reports: an eta, or a note that the reports went stale. */
export function timeLeftFromReports(
  reports: readonly Report[],
  now: number,
  paceFrom = 20,
  finishingFrom = 85,
): { eta?: string; stale?: string } | null {
  if (!reports.length) return null;
  const last = reports[reports.length - 1];
  const gaps = reports
    .slice(1)
    .map((r, i) => r.at - reports[i].at)
    .sort((a, b) => a - b);
  const median = gaps.length ? gaps[Math.floor(gaps.length / 2)] : 0;
  if (now - last.at > Math.max(120_000, 3 * median))
    return { stale: `last update ${firstWord(formatElapsed(now - last.at))} ago` };
  if (last.percent >= finishingFrom) return { eta: "finishing up" };
  const kept = reports.filter((r) => r.percent >= paceFrom);
  if (kept.length < 2 || kept[kept.length - 1].at - kept[0].at < 15_000) return { eta: "estimating…" };
  const pace = (a: Report, b: Report) => (b.percent - a.percent) / ((b.at - a.at) / 60_000);
  const end = kept[kept.length - 1];
  const c = pace(kept[0], end);
  const from = kept[Math.max(0, kept.length - 3)];
  const u = from === end ? c : pace(from, end);
  const p = 0.6 * u + 0.4 * c;
  if (!(p > 0)) return { eta: "estimating…" };
  const f = Math.max(0, (100 - end.percent) / p - (now - end.at) / 60_000);
  if (f < 1) return { eta: "< 1 min" };
  return { eta: Math.abs(u - c) / Math.max(c, u) > 0.35 ? formatRange(0.7 * f, 1.4 * f) : formatApprox(f) };
}

export interface TailProgress {
  line: string;
  percent?: number;
  done?: number;
  total?: number;
}

const COUNTER = /(?<![\d/.:-])(\d{1,7})\s*\/\s*(\d{1,7})(?![\d/.-])/g;
const PERCENT = /(?<![\d.])(\d{1,3}(?:\.\d+)?) ?%/g;

/** Progress read from the last lines of a command's output; counters win over percentages. */
export function parseTailProgress(text: string): TailProgress {
  const lines = text.split("\n");
  while (lines.length && lines[lines.length - 1] === "") lines.pop();
  const tail = lines.slice(-40);
  const out: TailProgress = { line: tail[tail.length - 1] ?? "" };
  for (let i = tail.length - 1; i >= 0; i--) {
    const counters = [...tail[i].matchAll(COUNTER)]
      .map((m) => [Number(m[1]), Number(m[2])])
      .filter(([d, t]) => t >= 2 && d <= t);
    if (counters.length) {
      const [done, total] = counters[counters.length - 1];
      return { ...out, done, total, percent: (done / total) * 100 };
    }
    const percents = [...tail[i].matchAll(PERCENT)].map((m) => Number(m[1])).filter((p) => p <= 100);
    if (percents.length) return { ...out, percent: percents[percents.length - 1] };
  }
  return out;
}

export interface LastTurnSession {
  status?: string;
  turn?: unknown;
  lastTurn?: { startedAt?: number; endedAt?: number; percent?: number; step?: string };
}

/** How the last turn of an idle session ended, within six hours of its end. */
export function lastTurnSummary(s: LastTurnSession, now: number): { text: string; stopped: boolean } | null {
  const t = s.lastTurn;
  if (!t || s.turn || s.status !== "idle" || t.endedAt === undefined || now - t.endedAt > 21_600_000) return null;
  const d = formatElapsed(t.endedAt - (t.startedAt ?? t.endedAt));
  if (t.percent === undefined || t.percent >= 100) return { text: `Done in ${d}`, stopped: false };
  return { text: `Stopped at ${t.percent}% after ${d}${t.step ? ` · ${t.step}` : ""}`, stopped: true };
}
