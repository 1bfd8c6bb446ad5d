// The costs view's retention banner and projects table.
import { useState } from "react";
import { classNames, formatDollars, formatTokens, seriesColor } from "../../shell/format";
import type { AgentStatus } from "../../shell/types";
import { StatusIcon } from "../parts";
import type { LiveAgent } from "./CostsView";
import { RETENTION_CHOICES, retentionLabel, shareText, sparkPoints, type CostsModel } from "./model";

export function RetentionBanner({
  retention,
  range,
  onSet,
}: {
  retention: number;
  range: number;
  onSet: (days: number) => Promise<number>;
}) {
  const need = range || 3650;
  const short = retention < need;
  const [open, setOpen] = useState(false);
  const [choice, setChoice] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const others = RETENTION_CHOICES.filter(([d]) => (short ? d > retention : d !== retention));
  const bold = <b>{retentionLabel(retention)}</b>;
  const chip = "rounded-md border border-line px-2 py-0.5 text-xs hover:bg-black/5 dark:hover:bg-white/10";
  let body;
  if (choice !== null)
    body = (
      <>
        <p>
          This sets <code>cleanupPeriodDays</code> to {choice} in <code>~/.claude/settings.json</code>, for all of
          Claude Code.{" "}
          {choice < retention ? (
            <b>
              Claude Code will then delete transcripts older than {retentionLabel(choice)}, and the cost history past
              that point is gone for good.
            </b>
          ) : (
            "Transcripts will take more disk space over time."
          )}
        </p>
        <p className="mt-2 flex items-center gap-2">
          Keep them for {retentionLabel(choice)}?
          <button
            type="button"
            className={chip}
            disabled={saving}
            onClick={() => {
              setSaving(true);
              onSet(choice).then(
                () => {
                  setSaving(false);
                  setChoice(null);
                  setOpen(false);
                  setSaved(true);
                  setError(null);
                },
                (e: unknown) => {
                  setSaving(false);
                  setError(String(e));
                },
              );
            }}
          >
            {saving ? "Saving…" : "Confirm"}
          </button>
          <button type="button" className={chip} onClick={() => setChoice(null)}>
            Cancel
          </button>
        </p>
        {error && <p className="text-red-500">Could not save: {error}</p>}
      </>
    );
  else if (short)
    body = (
      <p>
        Claude Code deletes its session transcripts after {bold}, and costs are read from them — so history can only
        reach back that far. Keep them longer and history builds up from today:{" "}
        {others.map(([d, label]) => (
          <button key={d} type="button" className={classNames(chip, "ml-1")} onClick={() => setChoice(d)}>
            {label}
          </button>
        ))}
      </p>
    );
  else
    body = (
      <p>
        Claude Code keeps its session transcripts — your cost history — for {bold}.
        {open ? (
          <>
            {" "}
            Keep them for:{" "}
            {others.map(([d, label]) => (
              <button key={d} type="button" className={classNames(chip, "ml-1")} onClick={() => setChoice(d)}>
                {label}
              </button>
            ))}
            <button type="button" className={classNames(chip, "ml-1")} onClick={() => setOpen(false)}>
              Cancel
            </button>
          </>
        ) : (
          <>
            {saved && <span className="ml-2 text-emerald-600">Saved.</span>}
            <button
              type="button"
              className={classNames(chip, "ml-2")}
              onClick={() => {
                setSaved(false);
                setOpen(true);
              }}
            >
              Change
            </button>
          </>
        )}
      </p>
    );
  return (
    <div
      className={classNames(
        "mb-4 rounded-lg border p-3 text-sm",
        short || open || choice !== null ? "border-amber-500/50 bg-amber-500/10" : "border-line text-ink-2",
      )}
      data-retention
    >
      {body}
    </div>
  );
}

export function ProjectsTable({
  model,
  agents,
  filter,
  setFilter,
  onJump,
}: {
  model: CostsModel;
  agents: readonly LiveAgent[];
  filter: string | null;
  setFilter: (f: string | null) => void;
  onJump: (id: string) => void;
}) {
  const [all, setAll] = useState(false);
  const rows = all ? model.projects : model.projects.slice(0, 10);
  const money = (v: number) => (v ? formatDollars(v) : "—");
  // A cost ccusage could not price is unknown, never $0.00.
  const noPrice = <span className="text-amber-700 dark:text-amber-400">No price</span>;
  // Figures and headings stay on one line; a narrow window scrolls the table instead.
  const th = "whitespace-nowrap px-2 py-1 font-normal";
  const td = "whitespace-nowrap px-2 py-1.5 tabular-nums";
  return (
    <div className="min-w-0 overflow-x-auto">
      <table className="w-full text-left text-sm" data-table="projects">
        <thead className="text-xs text-ink-3">
          <tr>
            <th className={th}>Project</th>
            <th className={th}>Today</th>
            <th className={th}>7 days</th>
            <th className={th}>{model.allTime ? "All time" : `${model.rangeDays} days`}</th>
            {!model.allTime && <th className={th}>All time</th>}
            <th className={th}>Share</th>
            <th className={th}>Top model</th>
            <th className={th}>Trend</th>
            <th className={th}>Tokens</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => {
            const share = model.rangeTotal > 0 ? (r.inRange / model.rangeTotal) * 100 : 0;
            const running = agents.filter((a) => a.project === r.name && a.status !== "ended");
            return (
              <tr
                key={r.name}
                className={classNames(
                  "cursor-pointer border-t border-line hover:bg-black/5 dark:hover:bg-white/10",
                  filter && filter !== r.name && "opacity-50",
                )}
                onClick={() => setFilter(filter === r.name ? null : r.name)}
                data-project={r.name}
              >
                <td className={td}>
                  <span className="flex max-w-56 items-center gap-1.5">
                    <span className="size-2.5 shrink-0 rounded-sm" style={{ background: seriesColor(r.name) }} />
                    <span className="truncate" title={r.name}>
                      {r.name}
                    </span>
                    {running.map((a) => (
                      <button
                        key={a.id}
                        type="button"
                        title={`Open ${a.name}`}
                        onClick={(e) => {
                          e.stopPropagation();
                          onJump(a.id);
                        }}
                      >
                        <StatusIcon status={a.status as AgentStatus} tooltip={false} />
                      </button>
                    ))}
                  </span>
                </td>
                <td className={td}>{money(r.today)}</td>
                <td className={td}>{money(r.d7)}</td>
                <td className={td}>{r.inRange === 0 && r.unpricedTokens > 0 ? noPrice : money(r.inRange)}</td>
                {!model.allTime && (
                  <td className={td}>{r.total === 0 && r.unpricedTokens > 0 ? noPrice : formatDollars(r.total)}</td>
                )}
                <td className={td}>
                  <span className="flex items-center gap-1.5">
                    <span className="h-1.5 w-12 overflow-hidden rounded bg-line">
                      <span className="block h-full bg-brand-500" style={{ width: `${share}%` }} />
                    </span>
                    {shareText(r.inRange, model.rangeTotal)}%
                  </span>
                </td>
                <td className={classNames(td, "text-ink-2")}>
                  <span className="block max-w-36 truncate" title={r.topModel ?? undefined}>
                    {r.topModel ?? "—"}
                  </span>
                </td>
                <td className={td}>
                  <svg width={84} height={22}>
                    <polyline
                      points={sparkPoints(r.series)}
                      fill="none"
                      stroke="var(--color-brand-500)"
                      strokeWidth={1.5}
                    />
                  </svg>
                </td>
                {/* The unpriced part may go below the count, each whole. */}
                <td className="px-2 py-1.5 text-ink-3 tabular-nums">
                  {formatTokens(r.tokensInRange)}
                  {r.unpricedTokens > 0 && (
                    <span
                      className="ml-1 inline-block whitespace-nowrap text-amber-700 dark:text-amber-400"
                      title={`${formatTokens(r.unpricedTokens)} of them without a price`}
                      data-unpriced-row
                    >
                      ({formatTokens(r.unpricedTokens)} unpriced)
                    </span>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {model.projects.length > 10 && (
        <button type="button" className="mt-2 text-xs text-brand-500" onClick={() => setAll(!all)}>
          {all ? "Show top 10" : `Show all ${model.projects.length} projects`}
        </button>
      )}
    </div>
  );
}
