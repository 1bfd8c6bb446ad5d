// Everything queued for every agent on one page: scheduled, waiting and ready
// items with a filter by agent or project, and what was sent in the last day.
import { Pause, Pencil, Play, Trash2, Zap } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { classNames, formatAge } from "../../shell/format";
import type { AgentRow } from "../agents";
import { InlineCode, StatusIcon } from "../parts";
import {
  conditionLabel,
  isLate,
  itemGroup,
  pendingItems,
  recentSends,
  scheduledSortKey,
  sentEntries,
  waitLabel,
  whenLabel,
  type Group,
  type QueueView,
} from "./labels";
import { hasTimeTrigger, runNowPending, type QueueItem } from "./rules";
import { classifyPrompt, type QueueCommand } from "./states";
import { PromptEditor } from "./UpNextBlock";
import { patchItem, removeItem, saveQueueEdit, type Queue, type QueueEdit } from "./save";

const SECTIONS: { group: Group; title: string; tip: string }[] = [
  {
    group: "scheduled",
    title: "Scheduled",
    tip: "Runs at a time, once or repeating, soonest first. If the agent is closed then, Korvane resumes it to run the item.",
  },
  { group: "waiting", title: "Waiting on a condition", tip: "Held until another agent finishes its turn." },
  { group: "ready", title: "Ready", tip: "Goes in order as soon as its agent is idle (one per idle turn)." },
];

export interface Row {
  sessionId: string;
  agent?: AgentRow;
  item: QueueItem;
  entry: QueueView;
  group: Group;
  sortKey: number;
}

/** The pending items of every queue, in collection order. */
export function viewRows(queues: Readonly<Record<string, QueueView>>, agents: readonly AgentRow[]): Row[] {
  const byId = new Map(agents.map((a) => [a.id, a]));
  const rows: Row[] = [];
  for (const [sessionId, entry] of Object.entries(queues)) {
    const sent = sentEntries(entry);
    pendingItems(entry).forEach((item, index) => {
      const group = itemGroup(item, waitLabel(item.after, agents) === undefined);
      const sortKey = group === "scheduled" ? scheduledSortKey(item, sent) : index;
      rows.push({ sessionId, agent: byId.get(sessionId), item, entry, group, sortKey });
    });
  }
  return rows;
}

const projectOf = (r: { agent?: AgentRow }) => r.agent?.project ?? "Removed";

/** Whether a row or a send passes the filter ("", "p:<project>" or "a:<session id>"). */
export function passes(filter: string, sessionId: string, agent: AgentRow | undefined): boolean {
  if (!filter) return true;
  if (filter.startsWith("a:")) return filter.slice(2) === sessionId;
  return filter.slice(2) === (agent?.project ?? "Removed");
}

interface Props {
  queues: Readonly<Record<string, QueueView>>;
  agents: readonly AgentRow[];
  now: number;
  onJump: (sessionId: string) => void;
  onError: (text: string) => void;
}

export function UpNextView({ queues, agents, now, onJump, onError }: Props) {
  const [filter, setFilter] = useState("");
  const latest = useRef(queues);
  latest.current = queues;
  const rows = viewRows(queues, agents);
  const byId = new Map(agents.map((a) => [a.id, a]));
  const sends = recentSends(queues, now).filter((s) => passes(filter, s.sessionId, byId.get(s.sessionId)));
  const shown = rows.filter((r) => passes(filter, r.sessionId, r.agent));
  const scheduled = rows.filter((r) => r.group === "scheduled").length;
  const save = (sessionId: string, edit: QueueEdit) =>
    saveQueueEdit(sessionId, () => latest.current[sessionId]?.queue as Queue | undefined, edit).catch((e: unknown) =>
      onError(String(e)),
    );

  const projects = [...new Set(rows.map(projectOf))].sort();
  const sessions = [...new Set(rows.map((r) => r.sessionId))]
    .map((id) => ({ id, name: byId.get(id)?.name ?? id.slice(0, 8) }))
    .sort((a, b) => a.name.localeCompare(b.name));

  return (
    <div data-view="queue" className="h-full overflow-y-auto px-8 py-6">
      <div className="mx-auto max-w-4xl space-y-6">
        <header className="flex flex-wrap items-end gap-3">
          <div className="min-w-0 flex-1">
            <h1 className="text-xl font-semibold text-ink">Up next</h1>
            <p className="mt-1 text-[13px] text-ink-3">
              Everything queued for every agent: prompts and slash commands, scheduled or waiting on a condition. Add
              items from an agent's Up next block.
            </p>
            <p className="mt-1 text-[13px] text-ink-2" data-counts>
              {rows.length} queued{scheduled > 0 && ` · ${scheduled} scheduled`}
            </p>
          </div>
          <select
            aria-label="Filter by agent or project"
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
            className="rounded-md border border-line bg-panel px-2 py-1 text-sm text-ink"
          >
            <option value="">All agents</option>
            <optgroup label="Project">
              {projects.map((p) => (
                <option key={p} value={`p:${p}`}>
                  {p}
                </option>
              ))}
            </optgroup>
            <optgroup label="Agent">
              {sessions.map((s) => (
                <option key={s.id} value={`a:${s.id}`}>
                  {s.name}
                </option>
              ))}
            </optgroup>
          </select>
        </header>
        {!shown.length && !sends.length ? (
          <div className="rounded-xl border border-dashed border-line-strong p-8 text-center">
            <p className="font-semibold text-ink">Nothing queued</p>
            <p className="mt-1 text-[13px] text-ink-3">
              Queue prompts or slash commands in an agent's <b>Up next</b> block: run them after a condition, at a time,
              or every weekday. They all show up here.
            </p>
          </div>
        ) : (
          SECTIONS.map((s) => {
            const list = shown.filter((r) => r.group === s.group);
            if (s.group === "scheduled") list.sort((a, b) => a.sortKey - b.sortKey);
            if (!list.length) return null;
            return (
              <Section key={s.group} id={s.group} title={s.title} count={list.length} tip={s.tip}>
                {list.map((r) => (
                  <UpNextViewRow
                    key={`${r.sessionId}/${r.item.id}`}
                    row={r}
                    now={now}
                    agents={agents}
                    onJump={onJump}
                    onSave={(text) => save(r.sessionId, patchItem(r.item.id, { text }))}
                    onTogglePause={() => save(r.sessionId, patchItem(r.item.id, { paused: !r.item.paused }))}
                    onRunNow={() => save(r.sessionId, patchItem(r.item.id, { runNowAt: Date.now(), paused: false }))}
                    onDelete={() => save(r.sessionId, removeItem(r.item.id))}
                  />
                ))}
              </Section>
            );
          })
        )}
        {!!sends.length && (
          <Section
            id="sent"
            title="Recently sent"
            count={sends.length}
            tip="What Up next sent in the last 24 hours, to whom and when. A late run is a catch-up for a time missed while the agent or Korvane was closed."
          >
            {sends.map((e) => (
              <li key={`${e.sessionId}/${e.id}/${e.at}`} data-sent className="flex items-start gap-3 px-3 py-2">
                <QueueAgentCell agent={byId.get(e.sessionId)} sessionId={e.sessionId} onJump={onJump} />
                <div className="min-w-0 flex-1">
                  <p className={classNames("line-clamp-2 text-sm text-ink", e.error && "text-ink-3 line-through")}>
                    {e.label}
                  </p>
                  {e.error && <p className="text-[12px] text-red-600 dark:text-red-400">{e.error}</p>}
                </div>
                {isLate(e) && (
                  <span
                    title={`Due ${whenLabel(e.due!, now)}`}
                    className="rounded-full bg-amber-400/20 px-2 py-0.5 text-[11px] text-amber-800 dark:text-amber-200"
                  >
                    catch-up for {whenLabel(e.due!, now)}
                  </span>
                )}
                <span className="shrink-0 text-[12px] text-ink-3" title={new Date(e.at).toLocaleString()}>
                  {formatAge(e.at, now)} ago
                </span>
              </li>
            ))}
          </Section>
        )}
      </div>
    </div>
  );
}

function Section({
  id,
  title,
  count,
  tip,
  children,
}: {
  id: string;
  title: string;
  count: number;
  tip: string;
  children: ReactNode;
}) {
  return (
    <section data-section={id}>
      <h2 className="flex items-baseline gap-2 text-[11px] font-semibold tracking-wide text-ink-3 uppercase">
        {title} <span className="tabular-nums">{count}</span>
      </h2>
      <p className="mb-2 text-[12px] text-ink-3">{tip}</p>
      <ul className="divide-y divide-line rounded-xl border border-line bg-canvas">{children}</ul>
    </section>
  );
}

export function QueueAgentCell({
  agent,
  sessionId,
  onJump,
}: {
  agent?: AgentRow;
  sessionId: string;
  onJump: (sessionId: string) => void;
}) {
  if (!agent)
    return (
      <span
        className="w-40 shrink-0 truncate font-mono text-[12px] text-ink-3"
        title="This agent was removed from Korvane; its queue stays until you delete it."
      >
        {sessionId.slice(0, 8)}
      </span>
    );
  return (
    <button
      type="button"
      title={`Open ${agent.name}`}
      onClick={() => onJump(sessionId)}
      className="flex w-40 shrink-0 items-center gap-1.5 text-left hover:underline"
    >
      <StatusIcon status={agent.status} tooltip={false} />
      <span className="min-w-0">
        <span className="block truncate text-[13px] text-ink">{agent.name}</span>
        <span className="block truncate text-[11px] text-ink-3">{agent.project}</span>
      </span>
    </button>
  );
}

interface RowProps {
  row: Row;
  now: number;
  agents: readonly AgentRow[];
  onJump: (sessionId: string) => void;
  onSave: (text: string) => void;
  onTogglePause: () => void;
  onRunNow: () => void;
  onDelete: () => void;
}

export function UpNextViewRow({ row, now, agents, onJump, onSave, onTogglePause, onRunNow, onDelete }: RowProps) {
  const { item, agent } = row;
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(item.text ?? "");
  const sent = sentEntries(row.entry);
  const commands = (agent?.session as { queueCommands?: QueueCommand[] } | undefined)?.queueCommands;
  const runNow = runNowPending(item, sent);
  const chip = conditionLabel(item.after, agents, item, sent, now);
  const faded = !!item.paused || !!row.entry.queue?.paused;
  const commit = () => {
    setEditing(false);
    const t = text.trim();
    if (t && t !== item.text && classifyPrompt(t, commands).kind !== "rejected") onSave(t);
  };
  const icon =
    "grid size-7 place-items-center rounded-md text-ink-2 hover:bg-black/5 disabled:opacity-40 dark:hover:bg-white/10";
  return (
    <li data-queue-item={item.id} className="flex items-start gap-3 px-3 py-2">
      <QueueAgentCell agent={agent} sessionId={row.sessionId} onJump={onJump} />
      <div className={classNames("min-w-0 flex-1 space-y-1", faded && "opacity-60")}>
        {editing ? (
          <div onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node) && commit()}>
            <PromptEditor
              value={text}
              onChange={setText}
              onSubmit={commit}
              onCancel={() => {
                setText(item.text ?? "");
                setEditing(false);
              }}
              commands={commands}
              rows={2}
              autoFocus
            />
          </div>
        ) : (
          <p
            onDoubleClick={() => setEditing(true)}
            className={classNames("line-clamp-2 text-sm text-ink", item.text?.trim().startsWith("/") && "font-mono")}
          >
            {item.text?.trim().startsWith("/") ? item.text : <InlineCode text={item.text ?? ""} />}
          </p>
        )}
        <div className="flex flex-wrap gap-1.5 text-[11px]">
          {chip && (
            <span
              className={classNames(
                "rounded-full px-2 py-0.5",
                hasTimeTrigger(item) ? "bg-brand-500/10 text-brand-700 dark:text-brand-300" : "bg-panel-2 text-ink-2",
              )}
            >
              {chip}
            </span>
          )}
          {runNow && <span className="text-ink-2">runs as soon as the agent is idle</span>}
          {item.paused ? (
            <span className="text-ink-3">paused</span>
          ) : (
            row.entry.queue?.paused && <span className="text-ink-3">queue paused</span>
          )}
          {!item.paused && hasTimeTrigger(item) && agent?.status === "ended" && (
            <span className="text-ink-3">agent closed · Korvane resumes it when due</span>
          )}
          {!agent && <span className="text-ink-3">agent removed</span>}
        </div>
      </div>
      <div className="flex shrink-0 items-center">
        <button type="button" title="Edit" aria-label="Edit" className={icon} onClick={() => setEditing(true)}>
          <Pencil size={14} />
        </button>
        <button
          type="button"
          title={item.paused ? "Resume this item" : "Pause this item"}
          aria-label={item.paused ? "Resume this item" : "Pause this item"}
          className={icon}
          onClick={onTogglePause}
        >
          {item.paused ? <Play size={14} /> : <Pause size={14} />}
        </button>
        <button
          type="button"
          title="Run now (as soon as the agent is idle; Korvane resumes it if closed)"
          aria-label="Run now"
          disabled={runNow || !agent}
          className={icon}
          onClick={onRunNow}
        >
          <Zap size={14} />
        </button>
        <button type="button" title="Delete" aria-label="Delete" className={icon} onClick={onDelete}>
          <Trash2 size={14} />
        </button>
        {agent && (
          <button
            type="button"
            title={`Open ${agent.name}`}
            className="ml-1 rounded-md border border-line px-2 py-0.5 text-[12px] text-ink-2"
            onClick={() => onJump(row.sessionId)}
          >
            Open
          </button>
        )}
      </div>
    </li>
  );
}
