// The full progress view at the top of the Tasks block: the turn, background
// commands and subagents, each with its own line.
import { classNames, formatElapsed } from "../../shell/format";
import { timeLeftFromReports } from "./estimate";
import { amber, Bar, Summary, useJobTails, useTurnHistory } from "./ProgressViews";
import {
  counter,
  estimateTurnProgress,
  headline,
  isBusy,
  jobRight,
  remaining,
  runningSubagents,
  type ProgressSession,
} from "./turn";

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
