// One agent row and one repository group header of the sidebar.
import { ChevronDown, ChevronRight, Plus } from "lucide-react";
import { branchTone, classNames, contextPercent, formatAge } from "../../shell/format";
import type { AgentRow } from "../agents";
import { hostPlace, Meter, StatusIcon } from "../parts";
import { CompactProgress, type ProgressSession } from "../progress";
import { primaryKeys } from "../shortcuts";
import { activityAge, plural } from "./prefs";

export { hostPlace };

export interface GroupHeaderProps {
  label: string;
  full: string;
  color: string;
  count: number;
  folded: boolean;
  waiting: boolean;
  onFold: () => void;
  onNew: () => void;
  onMenu: () => void;
}

export function GroupHeader(g: GroupHeaderProps) {
  return (
    <div
      data-group={g.full}
      className="group flex h-7 items-center gap-1.5 rounded-md px-1 text-[13px] hover:bg-black/[0.03] dark:hover:bg-white/[0.03]"
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        g.onMenu();
      }}
    >
      <button
        type="button"
        aria-label={g.folded ? `Show ${g.label}'s agents` : `Hide ${g.label}'s agents`}
        onClick={g.onFold}
        onPointerDown={(e) => e.stopPropagation()}
        className="text-ink-3"
      >
        {g.folded ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
      </button>
      <span className="size-2 shrink-0 rounded-full" style={{ background: g.color }} />
      <span title={g.full} className="min-w-0 flex-1 truncate font-semibold text-ink">
        {g.label}
      </span>
      {g.waiting && <span title="An agent here needs you" className="size-2 rounded-full bg-amber-500" />}
      <button
        type="button"
        title={`New agent in ${g.label}`}
        onClick={g.onNew}
        onPointerDown={(e) => e.stopPropagation()}
        className="invisible text-ink-3 group-hover:visible"
      >
        <Plus size={14} />
      </button>
      <span className="rounded-full bg-black/5 px-1.5 text-[11px] text-ink-3 tabular-nums dark:bg-white/10">
        {g.count}
      </span>
    </div>
  );
}

export interface RowProps {
  row: AgentRow;
  number?: number;
  selected: boolean;
  recent: boolean;
  now: number;
  queued: number;
  onSelect: () => void;
  onMenu: () => void;
  /** What a pending request of the agent waits for ("Moving into Korvane", "Closing · waiting: …"). */
  request?: string | null;
}

export function rowTooltip(r: AgentRow): string {
  if (r.unplugged) return `${r.name} · in ${r.unplugged.via}, not connected: it needs the Korvane plugin`;
  const outside = r.live && !r.attachable && r.status !== "ended";
  if (outside) return `${r.name} · running in ${hostPlace(r) ?? "a terminal window"}`;
  if (r.cli) return `${r.name} · In Korvane: Keeps running when you close Korvane`;
  return `${r.name} · not running`;
}

export function AgentRowItem({ row: r, number, selected, recent, now, queued, onSelect, onMenu, request }: RowProps) {
  const ctx = contextPercent(r.session?.context);
  const branch = r.session?.branch;
  const second = r.codex
    ? r.codex.running
      ? "Codex"
      : "Codex · stopped"
    : branch
      ? null
      : r.unplugged || (r.live && !r.attachable && r.status !== "ended")
        ? `in ${hostPlace(r) ?? "Terminal"}`
        : r.cli
          ? "In Korvane"
          : "ended";
  const dirty = r.session?.dirty;
  return (
    <div data-row={r.id} data-status={r.status}>
      <button
        type="button"
        title={rowTooltip(r)}
        aria-current={selected ? "true" : undefined}
        onClick={onSelect}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          onMenu();
        }}
        className={classNames(
          "my-px block w-full rounded-md px-2 py-1.5 text-left",
          selected
            ? "bg-canvas shadow-sm ring-1 ring-line dark:bg-white/10"
            : "hover:bg-black/[0.04] dark:hover:bg-white/5",
          r.status === "ended" && "[&_*]:!text-ink-3",
        )}
      >
        <div className="flex items-center gap-1.5 text-[13px]">
          <StatusIcon status={r.status} tooltip={false} />
          <span className="min-w-0 truncate font-semibold text-ink">{r.name}</span>
          {r.twin && <span className="font-mono text-[11px] text-ink-3">{r.twin}</span>}
          {queued > 0 && (
            <span
              title={plural(queued, "queued prompt", "queued prompts")}
              className="rounded-full bg-brand-500/12 px-1.5 text-[11px] text-brand-700 dark:text-brand-300"
            >
              +{queued}
            </span>
          )}
          <span className="ml-auto shrink-0 text-[11px] text-ink-3 tabular-nums">
            {r.status === "waiting" ? (
              <span className="rounded-full bg-amber-400/25 px-1.5 py-px font-semibold text-amber-800 dark:text-amber-300">
                needs you
              </span>
            ) : recent ? (
              <span title={number && number <= 9 ? primaryKeys(String(number)) : undefined}>
                {activityAge(r, now, formatAge)}
              </span>
            ) : number && number <= 9 ? (
              <span>{primaryKeys(String(number))}</span>
            ) : null}
          </span>
        </div>
        {request && (
          <div data-request className="mt-0.5 truncate pl-5 text-xs font-semibold text-amber-800 dark:text-amber-300">
            {request}
          </div>
        )}
        <div className="mt-0.5 flex items-center gap-1.5 pl-5 text-xs text-ink-3">
          {branch && !r.codex ? (
            <span className={classNames("truncate font-mono text-[11px]", branchTone(branch))}>{branch}</span>
          ) : (
            <span className="truncate">{second}</span>
          )}
          {!!dirty && <span className="text-amber-600 dark:text-amber-400">±{dirty}</span>}
          {!recent && ctx !== undefined && (
            <span className="ml-auto flex items-center gap-1">
              <Meter value={ctx} />
              <span className="tabular-nums">{Math.round(ctx)}%</span>
            </span>
          )}
          {recent && <span className="ml-auto truncate">{r.project}</span>}
        </div>
        {r.session && (
          <CompactProgress
            session={{ ...r.session, status: r.status } as ProgressSession}
            className="mt-1 pl-5"
            now={now}
          />
        )}
      </button>
    </div>
  );
}
