import { DollarSign, RefreshCw } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  classNames,
  formatAge,
  formatCountdown,
  formatDollars,
  formatTokens,
  seriesColor,
  seriesColorMap,
} from "../../shell/format";
import type { AgentStatus, RateLimit } from "../../shell/types";
import { UnderwayPill } from "../underway";
import { StatusIcon } from "../parts";
import { ProjectsTable, RetentionBanner } from "./CostsParts";
import { bucketDays, buckets, labelEvery, niceMax, rangeChoices, type CostsModel } from "./model";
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
  /** Each agent's colour as the sidebar draws it; without it, its project's. */
  colors?: ReadonlyMap<string, string>;
  retention?: { days: number | null; set: (days: number) => Promise<number> };
}

const LIMIT_LABELS: Record<string, [string, string]> = {
  five_hour: ["5-hour", "5-hour window"],
  seven_day: ["Weekly", "Weekly"],
  seven_day_opus: ["Weekly · Opus", "Weekly · Opus"],
};

const PRICES = {
  online: ["current prices", "Priced with the price list ccusage downloaded for this report."],
  offline: [
    "ccusage's built-in prices",
    "The price list could not be downloaded quickly, so ccusage priced this report with the prices it ships with.",
  ],
} as const;

export function limitLabel(kind: string, long = false): string {
  const l = LIMIT_LABELS[kind];
  return l ? l[long ? 1 : 0] : kind.replace(/_/g, " ");
}

export function CostsView(p: Props) {
  const { model, report } = p;
  const [mode, setMode] = useState<"project" | "model">("project");
  const [filter, setFilter] = useState<string | null>(null);
  const choices = rangeChoices(p.retention?.days ?? null);
  const status = report.loading
    ? "Updating…"
    : report.report
      ? `Updated ${formatAge(report.report.fetchedAt, p.now)} ago`
      : "";
  const kind = report.report?.data?.prices;
  const prices = kind === "online" || kind === "offline" ? PRICES[kind] : undefined;
  return (
    <div className="flex h-full min-h-0 flex-col overflow-y-auto bg-panel p-5 text-ink" data-view="costs">
      <header className="mb-4 flex items-center gap-2" data-drag-region>
        <DollarSign size={16} />
        <h1 className="font-semibold">Costs</h1>
        <span className="text-sm text-ink-3">API-equivalent, from your local Claude Code logs</span>
        <span className="ml-auto text-xs text-ink-3">
          {status}
          {prices && (
            <span data-prices={kind} title={prices[1]}>
              {` · ${prices[0]}`}
            </span>
          )}
        </span>
        <button type="button" title="Refresh" disabled={report.loading} onClick={p.refresh}>
          <RefreshCw size={14} className={classNames(report.loading && "animate-spin")} />
        </button>
        <UnderwayPill />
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
          <div className="mb-4 grid grid-cols-6 gap-3">
            <Card title="Today" value={model.today} unpriced={model.unpriced.today} />
            <Card title="Last 7 days" value={model.last7} unpriced={model.unpriced.last7} />
            <Card
              title="This month"
              value={model.month}
              note={`on pace for ${formatDollars(model.monthProjection)}`}
              unpriced={model.unpriced.month}
            />
            <Card
              title="Daily average"
              value={model.dailyAvg}
              note={model.allTime ? "all time" : `last ${model.rangeDays} days`}
              unpriced={model.unpriced.range}
            />
            <div className="col-span-2 rounded-lg border border-line p-3 text-xs">
              <p className="mb-1 text-ink-3">
                <span title="How much of your plan's 5-hour and weekly limits you have used; each resets at the time shown.">
                  What you actually use
                </span>
              </p>
              <PlanLimits limits={p.limits} now={p.now} long />
              <p className="mt-2 text-ink-3">
                The dollar figures are what this usage would cost at API prices, not what you pay.
              </p>
            </div>
          </div>
          {model.unpricedModels.length > 0 && (
            <p
              className="mb-3 rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-sm"
              data-unpriced={model.unpricedModels.join(" ")}
            >
              ccusage has no price for {model.unpricedModels.join(", ")}:{" "}
              {model.unpriced.range > 0
                ? `${formatTokens(model.unpriced.range)} tokens in this range are left out of the dollar figures.`
                : "its usage is left out of the dollar figures."}
            </p>
          )}
          {p.retention?.days != null && (
            <RetentionBanner retention={p.retention.days} range={p.range} onSet={p.retention.set} />
          )}
          <Chart
            model={model}
            mode={mode}
            filter={filter}
            controls={
              <div className="my-2 flex flex-wrap items-center gap-2 text-xs">
                {filter && (
                  <button
                    type="button"
                    className="rounded-full border border-line px-2"
                    onClick={() => setFilter(null)}
                  >
                    {filter} ✕
                  </button>
                )}
                <span className="ml-auto" />
                {choices.length > 1 &&
                  choices.map(([d, label]) => (
                    <button
                      key={d}
                      type="button"
                      className={classNames("rounded px-2 py-0.5", p.range === d && "bg-canvas text-ink")}
                      onClick={() => p.setRange(d)}
                    >
                      {label}
                    </button>
                  ))}
                <span className="mx-2" />
                {(["project", "model"] as const).map((m) => (
                  <button
                    key={m}
                    type="button"
                    className={classNames("rounded px-2 py-0.5", mode === m && "bg-canvas text-ink")}
                    onClick={() => setMode(m)}
                  >
                    {m === "project" ? "By project" : "By model"}
                  </button>
                ))}
              </div>
            }
          />
          {/* Live now sits beside the projects only where the table has its full width. */}
          <div className="mt-4 @container">
            <div className="grid grid-cols-1 gap-6 @min-[1200px]:grid-cols-[minmax(0,1fr)_300px]">
              <ProjectsTable model={model} agents={p.agents} filter={filter} setFilter={setFilter} onJump={p.onJump} />
              <LiveNow agents={p.agents} filter={filter} onJump={p.onJump} colors={p.colors} />
            </div>
          </div>
        </>
      )}
    </div>
  );
}

function Card({
  title,
  value,
  note,
  unpriced = 0,
}: {
  title: string;
  value: number;
  note?: string;
  unpriced?: number;
}) {
  // Usage without a price has an unknown cost: never drawn as $0.00.
  const unknown = value === 0 && unpriced > 0;
  return (
    <div className="rounded-lg border border-line p-3" data-card={title}>
      <p className="text-xs text-ink-3">{title}</p>
      <p className="text-xl font-semibold">{unknown ? "No price" : formatDollars(value)}</p>
      {unpriced > 0 && (
        <p className="text-xs text-amber-700 dark:text-amber-400" data-unpriced-tokens>
          {unknown ? "" : "+ "}
          {formatTokens(unpriced)} tokens without a price
        </p>
      )}
      <p
        className="text-xs text-ink-3"
        title={
          note
            ? undefined
            : "What this usage would cost at Anthropic API prices; on a subscription plan you don't pay it."
        }
      >
        {note ?? "API-equivalent"}
      </p>
    </div>
  );
}

export function PlanLimits({ limits, now, long }: { limits: readonly RateLimit[]; now: number; long?: boolean }) {
  if (!limits.length)
    return (
      <p data-no-limits>
        Plan limits come with a Claude subscription login: they appear once a session signed in with one gets an answer.
        Signed in with an API key, Claude Code reports none.
      </p>
    );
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
            <div className={classNames("h-1 rounded bg-canvas", past && "opacity-50")}>
              <div className="h-1 rounded bg-brand-500" style={{ width: `${pct}%` }} />
            </div>
          </li>
        );
      })}
    </ul>
  );
}

const H = 240;
const BASE = 216;
const FULL = 208;
const LEFT = 52;

const MONTH = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
function shortDate(day: string): string {
  const [y, m, d] = day.split("-").map(Number);
  return MONTH.format(new Date(y, m - 1, d));
}

// A bar with its top corners rounded by `r`.
function topRounded(x: number, y: number, w: number, h: number, r: number): string {
  return `M ${x} ${y + h} V ${y + r} Q ${x} ${y} ${x + r} ${y} H ${x + w - r} Q ${x + w} ${y} ${x + w} ${y + r} V ${y + h} Z`;
}

function Chart({
  model,
  mode,
  filter,
  controls,
}: {
  model: CostsModel;
  mode: "project" | "model";
  filter: string | null;
  controls: React.ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [W, setW] = useState(800);
  const [hover, setHover] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const ro = new ResizeObserver(() => el.clientWidth && setW(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  const size = bucketDays(model.rangeDays);
  const bars = useMemo(() => buckets(model.days, size, mode), [model, size, mode]);
  const order = mode === "project" ? (filter ? [filter] : model.projects.map((r) => r.name)) : model.models;
  const legend = order.length > 7 ? [...order.slice(0, 7), "Other"] : order;
  const colors =
    mode === "project"
      ? new Map(legend.map((n) => [n, n === "Other" ? "var(--color-series-other)" : seriesColor(n)]))
      : seriesColorMap(legend);
  const shown = new Set(legend);
  const max = niceMax(Math.max(1, ...bars.map((b) => b.total)));
  const col = Math.max(100, W - 56) / Math.max(1, bars.length);
  const bw = Math.min(22, 0.66 * col);
  const every = labelEvery(bars.length);
  const today = model.days[model.days.length - 1]?.date ?? "";
  const hovered = hover !== null ? bars[hover] : undefined;
  const tipX = hover !== null ? LEFT + hover * col + col / 2 : 0;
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
      {controls}
      <div ref={box} className="relative" onMouseLeave={() => setHover(null)}>
        <svg width={W} height={H} role="img" aria-label="Cost chart">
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
            const segs = legend
              .map((name) => {
                const v =
                  name === "Other"
                    ? Object.entries(b.parts).reduce((n, [k, a]) => (shown.has(k) ? n : n + a), 0)
                    : (b.parts[name] ?? 0);
                return { name, v };
              })
              .filter((s) => s.v > 0);
            return (
              <g
                key={b.date}
                data-bar={b.date}
                opacity={hover !== null && hover !== i ? 0.45 : 1}
                onMouseEnter={() => setHover(i)}
              >
                <rect x={LEFT + i * col} y={0} width={col} height={BASE} fill="transparent" data-hit />
                {segs.map((s, j) => {
                  const full = (s.v / max) * FULL;
                  const h = Math.max(0, full - (j ? 2 : 0));
                  y -= full;
                  const top = j === segs.length - 1;
                  return top ? (
                    <path
                      key={s.name}
                      d={topRounded(x, y, bw, h, Math.min(4, bw / 2, h))}
                      fill={colors.get(s.name)}
                      data-seg
                    />
                  ) : (
                    <rect key={s.name} x={x} y={y} width={bw} height={h} fill={colors.get(s.name)} data-seg />
                  );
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
        {hovered && hovered.total > 0 && (
          <div
            className="pointer-events-none absolute top-2 z-10 w-[230px] rounded-md border border-line bg-panel p-2 text-xs shadow-lg"
            style={{ left: tipX + 14 + 230 > W ? tipX - 14 - 230 : tipX + 14 }}
            data-tip
          >
            <p className="font-medium">
              {size === 1
                ? shortDate(hovered.date)
                : `${shortDate(hovered.date)} – ${shortDate(hovered.last > today ? today : hovered.last)}`}
            </p>
            <p className="mb-1 text-ink-2">{formatDollars(hovered.total, true)}</p>
            {Object.entries(hovered.parts)
              .filter(([, v]) => v > 0)
              .sort((a, b) => b[1] - a[1])
              .map(([k, v]) => (
                <p key={k} className="flex items-center gap-1.5">
                  <span
                    className="size-2 rounded-sm"
                    style={{ background: colors.get(k) ?? "var(--color-series-other)" }}
                  />
                  <span className="min-w-0 flex-1 truncate">{k}</span>
                  <span className="text-ink-3">{Math.round((v / hovered.total) * 100)}%</span>
                  <span className="tabular-nums">{formatDollars(v, true)}</span>
                </p>
              ))}
          </div>
        )}
      </div>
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
  colors,
}: {
  colors?: ReadonlyMap<string, string>;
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
    <section data-live>
      <h3 className="flex text-sm font-medium">
        Live now <span className="ml-auto">{formatDollars(total, true)}</span>
      </h3>
      <p className="text-xs text-ink-3">Cost of each running session so far, as Claude Code counts it.</p>
      {rows.length ? (
        rows.map((a) => (
          <button
            key={a.id}
            type="button"
            className="flex w-full items-center gap-1.5 rounded px-1 py-1 text-sm hover:bg-black/5 dark:hover:bg-white/10"
            onClick={() => onJump(a.id)}
          >
            <StatusIcon status={a.status as AgentStatus} tooltip={false} />
            <span className="truncate">{a.name}</span>
            <span
              className="size-2 shrink-0 rounded-full"
              style={{ background: colors?.get(a.id) ?? seriesColor(a.project) }}
            />
            <span className="truncate text-ink-3">{a.project}</span>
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
