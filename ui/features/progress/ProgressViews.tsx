// How far along an agent is: a compact line for the sidebar and a full section
// for the Tasks block; both read the page-wide caches of past turn durations and
// of background command output.
import { useEffect, useReducer } from "react";
import { invoke } from "../../shell/commands";
import { classNames, formatElapsed } from "../../shell/format";
import { lastTurnSummary, timeLeftFromReports } from "./estimate";
import {
  counter,
  estimateTurnProgress,
  headline,
  isBusy,
  jobProgress,
  jobRight,
  remaining,
  runningSubagents,
  updateTail,
  type JobProgress,
  type ProgressSession,
  type TailEntry,
  type TailFile,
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
        for (const f of (files ?? []) as unknown as TailFile[])
          if (f && typeof f.path === "string") tails.set(f.path, updateTail(tails.get(f.path), f, at));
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

function Bar({ percent, dim, tall }: { percent: number; dim?: boolean; tall?: boolean }) {
  return (
    <div className={classNames("w-full overflow-hidden rounded-full bg-line", tall ? "h-1.5" : "h-1")}>
      <div
        className={classNames("h-full rounded-full bg-brand-500", dim && "opacity-50")}
        style={{ width: `${Math.max(0, Math.min(100, percent))}%` }}
      />
    </div>
  );
}

function Summary({ s, now, className }: { s: ProgressSession; now: number; className?: string }) {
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

const amber = (t: TurnProgress) => !!t.stale || !!t.long;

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

function Row({
  kind,
  label,
  right,
  warn,
  percent,
  dim,
  detail,
  mono,
}: {
  kind: string;
  label: string;
  right: string;
  warn?: boolean;
  percent?: number;
  dim?: boolean;
  detail?: string;
  mono?: boolean;
}) {
  return (
    <div className="space-y-1" data-progress-row={kind}>
      <div className="flex gap-2 text-xs">
        <span className="shrink-0 text-ink-3">{kind}</span>
        <span className="min-w-0 flex-1 truncate text-ink">{label}</span>
        <span className={classNames("shrink-0 tabular-nums", warn ? "text-amber-600" : "text-ink-3")}>{right}</span>
      </div>
      {percent !== undefined && <Bar percent={percent} dim={dim} />}
      {detail && (
        <p className={classNames("truncate text-ink-3", mono ? "font-mono text-[11px]" : "text-xs")}>{detail}</p>
      )}
    </div>
  );
}

/** The full progress view at the top of the Tasks block. */
export function ProgressSection({ session, now }: { session: ProgressSession | undefined; now: number }) {
  const durations = useTurnHistory(session?.cwd, now);
  const jobs = useJobTails(session, now);
  if (!session) return null;
  if (!isBusy(session)) return <Summary s={session} now={now} />;
  const t = estimateTurnProgress(session, now, durations);
  const turn = t && !t.agents ? t : null;
  const rest = turn ? remaining(turn) : "";
  return (
    <div className="flex flex-col gap-2" data-progress="section">
      {turn && (
        <div className="space-y-1">
          <div className="flex items-baseline gap-2 text-sm">
            {counter(turn) && <span className="font-semibold tabular-nums">{counter(turn)}</span>}
            <span className="min-w-0 flex-1 truncate">{headline(turn)}</span>
            {turn.percent === undefined && !turn.paused && !rest && (
              <span className="text-xs text-ink-3">{turn.elapsed}</span>
            )}
          </div>
          {turn.percent !== undefined && <Bar percent={turn.percent} dim={!!turn.stale} tall />}
          {(turn.percent !== undefined || turn.paused || rest) && (
            <div className="flex text-xs">
              <span className={classNames("flex-1", amber(turn) ? "text-amber-600" : "text-ink-3")}>
                {turn.paused ? "Waiting for you" : rest}
              </span>
              <span className="text-ink-3 tabular-nums">{turn.elapsed}</span>
            </div>
          )}
        </div>
      )}
      {jobs.map((j) => (
        <Row
          key={j.id}
          kind="Command"
          label={j.label}
          right={jobRight(j)}
          warn={!!j.stalled || !!j.failed}
          percent={j.percent}
          dim={!!j.stalled}
          detail={j.line}
          mono
        />
      ))}
      {runningSubagents(session).map((x) => {
        const lastReport = x.progress?.[x.progress.length - 1];
        const eta = x.progress?.length ? timeLeftFromReports(x.progress, now)?.eta : undefined;
        const time =
          eta && eta !== "estimating…"
            ? eta.endsWith("min")
              ? `${eta} left`
              : eta
            : formatElapsed(now - (x.startedAt ?? now));
        return (
          <Row
            key={x.id}
            kind="Agent"
            label={x.description || x.type || "Subagent"}
            right={[lastReport ? `${Math.round(lastReport.percent)}%` : "", time].filter(Boolean).join(" · ")}
            percent={lastReport?.percent}
            detail={lastReport?.step}
          />
        );
      })}
    </div>
  );
}
