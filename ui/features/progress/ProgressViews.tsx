// How far along an agent is: the compact line for the sidebar (the full section
// for the Tasks block is in ProgressSection.tsx); both read the page-wide caches
// of past turn durations and of background command output.
import { useEffect, useReducer } from "react";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { lastTurnSummary } from "./estimate";
import {
  counter,
  estimateTurnProgress,
  headline,
  isBusy,
  jobProgress,
  jobRight,
  remaining,
  updateTail,
  type JobProgress,
  type ProgressSession,
  type TailEntry,
  type TurnProgress,
} from "./turn";

const HISTORY_MS = 180_000;
const history = new Map<string, { at: number; durations?: number[] }>();
const tails = new Map<string, TailEntry>();

/** Past turn durations of a working folder, refreshed at most every three minutes. */
export function useTurnHistory(cwd: string | undefined, now: number): number[] | undefined {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const entry = cwd ? history.get(cwd) : undefined;
  const due = !!cwd && (!entry || now - entry.at > HISTORY_MS);
  useEffect(() => {
    if (!cwd || !due) return;
    history.set(cwd, { at: Date.now(), durations: history.get(cwd)?.durations });
    invoke("turn_history", { cwd }).then(
      (durations) => {
        history.set(cwd, { at: Date.now(), durations: Array.isArray(durations) ? durations : [] });
        bump();
      },
      () => {},
    );
  }, [cwd, due]);
  return entry?.durations;
}

/** The session's listed background commands, their output read every two seconds while they run. */
export function useJobTails(s: ProgressSession | null | undefined, now: number): JobProgress[] {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const paths = (s?.jobs ?? [])
    .filter((j) => j.status === "running" && j.output)
    .map((j) => j.output!)
    .join("\n");
  const tick = Math.floor(now / 2000);
  useEffect(() => {
    if (!paths) return;
    invoke("job_tails", { paths: paths.split("\n") }).then(
      (files) => {
        const at = Date.now();
        for (const f of files ?? []) tails.set(f.path, updateTail(tails.get(f.path), f, at));
        bump();
      },
      () => {},
    );
  }, [paths, tick]);
  return s ? jobProgress(s, tails, now) : [];
}

export function showsProgress(s: ProgressSession | null | undefined, now = Date.now()): boolean {
  return !!s && (isBusy(s) || !!lastTurnSummary(s, now));
}

export function Bar({ percent, dim, tall }: { percent: number; dim?: boolean; tall?: boolean }) {
  return (
    <div className={classNames("w-full overflow-hidden rounded-full bg-line", tall ? "h-1.5" : "h-1")}>
      <div
        className={classNames("h-full rounded-full bg-brand-500", dim && "opacity-50")}
        style={{ width: `${Math.max(0, Math.min(100, percent))}%` }}
      />
    </div>
  );
}

export function Summary({ s, now, className }: { s: ProgressSession; now: number; className?: string }) {
  const sum = lastTurnSummary(s, now);
  if (!sum) return null;
  return (
    <p
      className={classNames("truncate text-xs", sum.stopped ? "text-amber-600" : "text-ink-3", className)}
      data-progress="summary"
    >
      {sum.text}
    </p>
  );
}

export const amber = (t: TurnProgress) => !!t.stale || !!t.long;

/** The sidebar's line under an agent's row. */
export function CompactProgress({
  session,
  className,
  now,
}: {
  session: ProgressSession | undefined;
  className?: string;
  now: number;
}) {
  if (!session) return null;
  // An idle row asks the core for nothing: every row of the sidebar has this line.
  if (!isBusy(session)) return <Summary s={session} now={now} className={className} />;
  return <BusyLine session={session} className={className} now={now} />;
}

function BusyLine({ session, className, now }: { session: ProgressSession; className?: string; now: number }) {
  const durations = useTurnHistory(session.cwd, now);
  const jobs = useJobTails(session, now);
  const t = estimateTurnProgress(session, now, durations);
  const notable = jobs.find((j) => j.percent !== undefined || j.stalled || j.failed);
  if (t && (t.percent !== undefined || !notable)) {
    const rest = remaining(t);
    const right = [counter(t), !rest || t.paused || t.eta === "estimating…" ? t.elapsed : rest]
      .filter(Boolean)
      .join(" · ");
    return (
      <div
        className={classNames("text-xs", className)}
        title={`Working for ${t.elapsed}${t.eta ? ` · ${t.eta}` : ""}`}
        data-progress="compact"
      >
        <div className="flex gap-2">
          <span className="min-w-0 flex-1 truncate text-ink-2">{headline(t)}</span>
          <span className={classNames("shrink-0 tabular-nums", amber(t) ? "text-amber-600" : "text-ink-3")}>
            {right}
          </span>
        </div>
        {t.percent !== undefined && <Bar percent={t.percent} dim={!!t.stale} />}
      </div>
    );
  }
  const j = notable ?? jobs[0];
  if (!j) return null;
  return (
    <div className={classNames("text-xs", className)} title={j.line} data-progress="compact">
      <div className="flex gap-2">
        <span className="min-w-0 flex-1 truncate text-ink-2">{j.label}</span>
        <span className={classNames("shrink-0", j.stalled || j.failed ? "text-amber-600" : "text-ink-3")}>
          {jobRight(j)}
        </span>
      </div>
      {j.percent !== undefined && <Bar percent={j.percent} dim={!!j.stalled} />}
    </div>
  );
}
