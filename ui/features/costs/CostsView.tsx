import { DollarSign, RefreshCw } from "lucide-react";
import { useMemo, useState } from "react";
import { classNames, formatAge, formatCountdown, formatTokens, seriesColorMap } from "../../shell/format";
import type { RateLimit } from "../../shell/types";
import { bucketDays, buckets, formatDollars, labelEvery, niceMax, type CostsModel } from "./model";
import type { CostReportState } from "./report";

export interface LiveAgent {
  id: string;
  name: string;
  status: string;
  project: string;
  session?: { costUsd?: number } | null;
}

interface Props {
  model: CostsModel | null;
  range: number;
  setRange: (days: number) => void;
  report: CostReportState;
  refresh: () => void;
  agents: readonly LiveAgent[];
  limits: readonly RateLimit[];
  now: number;
  onJump: (id: string) => void;
}

const LIMIT_LABELS: Record<string, [string, string]> = {
  five_hour: ["5-hour", "5-hour window"],
  seven_day: ["Weekly", "Weekly"],
  seven_day_opus: ["Weekly · Opus", "Weekly · Opus"],
};

export function limitLabel(kind: string, long = false): string {
  const l = LIMIT_LABELS[kind];
  return l ? l[long ? 1 : 0] : kind.replace(/_/g, " ");
}

export function CostsView(p: Props) {
  const { model, report } = p;
  const [mode, setMode] = useState<"project" | "model">("project");
  const [filter, setFilter] = useState<string | null>(null);
  const status = report.loading
    ? "Updating…"
    : report.report
      ? `Updated ${formatAge(report.report.fetchedAt, p.now)} ago`
      : "";
  return (
    <div className="flex h-full min-h-0 flex-col overflow-y-auto bg-panel p-5 text-ink" data-view="costs">
      <header className="mb-4 flex items-center gap-2">
        <DollarSign size={16} />
        <h1 className="font-semibold">Costs</h1>
        <span className="text-sm text-ink-3">API-equivalent, from your local Claude Code logs</span>
        <span className="ml-auto text-xs text-ink-3">{status}</span>
        <button type="button" title="Refresh" disabled={report.loading} onClick={p.refresh}>
          <RefreshCw size={14} className={classNames(report.loading && "animate-spin")} />
        </button>
      </header>
      {report.error && (
        <div role="alert" className="mb-3 rounded-md border border-red-500/40 bg-red-500/10 p-2 text-sm">
          Could not refresh costs. {report.error}
          {report.report && " Showing the last saved report."}
        </div>
      )}
      {!model ? (
        <p className="grid flex-1 place-items-center text-sm text-ink-3">
          {report.loading ? "Reading usage with ccusage…" : "No usage data yet."}
        </p>
      ) : (
        <>
          <div className="mb-4 grid grid-cols-5 gap-3">
            <Card title="Today" value={model.today} />
            <Card title="Last 7 days" value={model.last7} />
            <Card title="This month" value={model.month} note={`on pace for ${formatDollars(model.monthProjection)}`} />
            <Card
              title="Daily average"
              value={model.dailyAvg}
              note={model.allTime ? "all time" : `last ${model.rangeDays} days`}
            />
            <div className="rounded-lg border border-line p-3 text-xs">
              <p className="mb-1 text-ink-3">
                What you actually use <span className="float-right">Max plan</span>
              </p>
              <PlanLimits limits={p.limits} now={p.now} long />
            </div>
          </div>
          <Chart model={model} mode={mode} filter={filter} />
          <div className="mt-2 mb-4 flex gap-2 text-xs">
            {filter && (
              <button type="button" className="rounded-full border border-line px-2" onClick={() => setFilter(null)}>
                {filter} ✕
              </button>
            )}
            {[30, 60, 90, 0].map((d) => (
              <button
                key={d}
                type="button"
                className={classNames("rounded px-2 py-0.5", p.range === d && "bg-panel-2 text-ink")}
                onClick={() => p.setRange(d)}
              >
                {d ? `${d}d` : "All"}
              </button>
            ))}
            <span className="mx-2" />
            {(["project", "model"] as const).map((m) => (
              <button
                key={m}
                type="button"
                className={classNames("rounded px-2 py-0.5", mode === m && "bg-panel-2 text-ink")}
                onClick={() => setMode(m)}
              >
                {m === "project" ? "By project" : "By model"}
              </button>
            ))}
          </div>
          <table className="w-full text-left text-sm" data-table="projects">
            <thead className="text-xs text-ink-3">
              <tr>
                <th>Project</th>
                <th>Today</th>
                <th>7 days</th>
                <th>{model.allTime ? "All time" : `${model.rangeDays} days`}</th>
                <th>Top model</th>
                <th>Tokens</th>
              </tr>
            </thead>
            <tbody>
              {model.projects.slice(0, 10).map((r) => (
                <tr key={r.name} className="cursor-pointer hover:bg-panel-2" onClick={() => setFilter(r.name)}>
                  <td>{r.name}</td>
                  <td>{r.today ? formatDollars(r.today) : "—"}</td>
                  <td>{r.d7 ? formatDollars(r.d7) : "—"}</td>
                  <td>{r.inRange ? formatDollars(r.inRange) : "—"}</td>
                  <td>{r.topModel ?? "—"}</td>
                  <td>{formatTokens(r.tokensInRange)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <LiveNow agents={p.agents} filter={filter} onJump={p.onJump} />
        </>
      )}
    </div>
  );
}

function Card({ title, value, note }: { title: string; value: number; note?: string }) {
  return (
    <div className="rounded-lg border border-line p-3" data-card={title}>
      <p className="text-xs text-ink-3">{title}</p>
      <p className="text-xl font-semibold">{formatDollars(value)}</p>
      <p
        className="text-xs text-ink-3"
        title={
          note ? undefined : "What this usage would cost at Anthropic API prices; on the Max plan you don't pay it."
        }
      >
        {note ?? "API-equivalent"}
      </p>
    </div>
  );
}

export function PlanLimits({ limits, now, long }: { limits: readonly RateLimit[]; now: number; long?: boolean }) {
  if (!limits.length) return <p>Plan limits appear once a session with the Korvane plugin gets an API response.</p>;
  return (
    <ul className="space-y-1">
      {limits.map((l) => {
        const resets =
          l.resetsAt === undefined ? NaN : typeof l.resetsAt === "number" ? l.resetsAt : Date.parse(String(l.resetsAt));
        const past = resets < now;
        const pct = past ? 0 : Math.round(l.percentUsed ?? 0);
        return (
          <li key={l.kind}>
            <span>{limitLabel(l.kind, long)}</span>{" "}
            {past ? (
              <span title="The window reset after the last reading; the next API response brings a fresh one.">
                reset · waiting for next response
              </span>
            ) : (
              <span>
                {pct}%{Number.isFinite(resets) && ` · resets in ${formatCountdown(resets, now)}`}
              </span>
            )}
            <div className={classNames("h-1 rounded bg-panel-2", past && "opacity-50")}>
              <div className="h-1 rounded bg-brand" style={{ width: `${pct}%` }} />
            </div>
          </li>
        );
      })}
    </ul>
  );
}

const W = 800;
const H = 240;
const BASE = 216;
const FULL = 208;
const LEFT = 52;

const MONTH = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
function shortDate(day: string): string {
  const [y, m, d] = day.split("-").map(Number);
  return MONTH.format(new Date(y, m - 1, d));
}

function Chart({ model, mode, filter }: { model: CostsModel; mode: "project" | "model"; filter: string | null }) {
  const size = bucketDays(model.rangeDays);
  const bars = useMemo(() => buckets(model.days, size, mode), [model, size, mode]);
  const order = mode === "project" ? (filter ? [filter] : model.projects.map((r) => r.name)) : model.models;
  const legend = order.length > 7 ? [...order.slice(0, 7), "Other"] : order;
  const colors = seriesColorMap(legend);
  const shown = new Set(legend);
  const max = niceMax(Math.max(1, ...bars.map((b) => b.total)));
  const col = Math.max(100, W - 56) / Math.max(1, bars.length);
  const bw = Math.min(22, 0.66 * col);
  const every = labelEvery(bars.length);
  return (
    <section data-chart>
      <h2 className="text-sm font-medium">
        {size === 1 ? "Daily cost" : "Weekly cost"} · {model.allTime ? "all time" : `last ${model.rangeDays} days`}
      </h2>
      <p className="text-xs text-ink-3">
        Stacked by {mode}
        {filter && `, ${filter} only`}
        {size > 7 && ` · each bar is ${size} days`}
      </p>
      <svg viewBox={`0 0 ${W} ${H}`} width="100%" height={H} role="img" aria-label="Cost chart">
        {[0, 0.25, 0.5, 0.75, 1].map((f) => (
          <g key={f}>
            <line
              x1={LEFT}
              x2={W - 4}
              y1={BASE - FULL * f}
              y2={BASE - FULL * f}
              stroke="currentColor"
              strokeOpacity={0.2}
              strokeDasharray={f ? "2 4" : undefined}
            />
            <text x={44} y={BASE - FULL * f + 3} textAnchor="end" fontSize={10} fill="currentColor">
              {f ? formatDollars(max * f) : "$0"}
            </text>
          </g>
        ))}
        {bars.map((b, i) => {
          let y = BASE;
          const x = LEFT + i * col + (col - bw) / 2;
          const segs = legend.map((name) => {
            const v =
              name === "Other"
                ? Object.entries(b.parts).reduce((n, [k, a]) => (shown.has(k) ? n : n + a), 0)
                : (b.parts[name] ?? 0);
            return { name, v };
          });
          return (
            <g key={b.date} data-bar={b.date}>
              {segs
                .filter((s) => s.v > 0)
                .map((s, j) => {
                  const h = Math.max(0, (s.v / max) * FULL - (j ? 2 : 0));
                  y -= (s.v / max) * FULL;
                  return <rect key={s.name} x={x} y={y} width={bw} height={h} fill={colors.get(s.name)} />;
                })}
              {(i % every === 2 || i === bars.length - 1) && (
                <text x={x + bw / 2} y={234} textAnchor="middle" fontSize={10} fill="currentColor">
                  {i === bars.length - 1 && size === 1 ? "Today" : shortDate(b.date)}
                </text>
              )}
            </g>
          );
        })}
      </svg>
      <ul className="flex flex-wrap gap-3 text-xs text-ink-2">
        {legend.map((n) => (
          <li key={n} className="flex items-center gap-1">
            <span className="size-2 rounded-sm" style={{ background: colors.get(n) }} />
            {n}
          </li>
        ))}
      </ul>
    </section>
  );
}

function LiveNow({
  agents,
  filter,
  onJump,
}: {
  agents: readonly LiveAgent[];
  filter: string | null;
  onJump: (id: string) => void;
}) {
  const live = agents.filter((a) => a.status !== "ended");
  const total = live.reduce((n, a) => n + (a.session?.costUsd ?? 0), 0);
  const rows = live
    .filter((a) => !filter || a.project === filter)
    .sort((a, b) => (b.session?.costUsd ?? 0) - (a.session?.costUsd ?? 0));
  return (
    <section className="mt-4 w-[300px]">
      <h3 className="flex text-sm font-medium">
        Live now <span className="ml-auto">{formatDollars(total, true)}</span>
      </h3>
      <p className="text-xs text-ink-3">Cost of each running session so far, as Claude Code counts it.</p>
      {rows.length ? (
        rows.map((a) => (
          <button key={a.id} type="button" className="flex w-full text-sm" onClick={() => onJump(a.id)}>
            <span>{a.name}</span>
            <span className="ml-2 text-ink-3">{a.project}</span>
            <span className="ml-auto">
              {a.session?.costUsd === undefined ? "—" : formatDollars(a.session.costUsd, true)}
            </span>
          </button>
        ))
      ) : (
        <p className="text-sm text-ink-3">{filter ? `No running agents in ${filter}.` : "No running agents."}</p>
      )}
    </section>
  );
}
