// The bodies of the agent pane's Tasks, Prompts, Subagents and Activity blocks,
// and the notice shown for a session found only through its transcript.
import { useVirtualizer } from "@tanstack/react-virtual";
import { Check, MessageSquare, Search, SquareTerminal } from "lucide-react";
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { classNames, formatAge } from "../../shell/format";
import type { AgentRow } from "../agents";
import { turnTiming, type TranscriptView, type Turn } from "../conversation";
import { InlineCode } from "../parts";
import { PluginInstallPanel } from "../plugin";
import {
  ACTIVITY_DOTS,
  ACTIVITY_LIMIT,
  markParts,
  matchTurns,
  orderSubagents,
  stepFocus,
  taskText,
  type PanelSession,
  type SessionTask,
} from "./model";

const ago = (ms: number | undefined, now: number) => (ms ? `${formatAge(ms, now)} ago` : "");
// Turns keep their identity across transcript updates; the index redraws every second.
const starts = new WeakMap<Turn, number>();
function startOf(t: Turn): number {
  let at = starts.get(t);
  if (at === undefined) starts.set(t, (at = t.at ? Date.parse(t.at) : NaN));
  return at;
}

interface PromptIndexProps {
  transcript: TranscriptView;
  running: boolean;
  now: number;
  active: number | null;
  onJump: (turn: number) => void;
}

// A one-line prompt with its meta line; rows are measured once drawn.
const rowEstimate = () => 56;
const ROW_OVERSCAN = 6;

// Memoised: the pane redraws on every tab switch, and a long index is dear to draw.
// Only the rows in view are drawn: a transcript can hold thousands of turns.
export const PromptIndex = memo(function PromptIndex({ transcript, running, now, active, onJump }: PromptIndexProps) {
  const [query, setQuery] = useState("");
  const [focused, setFocused] = useState<number | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const nearEnd = useRef(true);
  // Kept across the redraws the conversation's scrolling causes: a new list or key
  // function makes the virtual list lay out every row again.
  const turns = useMemo(() => matchTurns(transcript.turns, query), [transcript.turns, query]);
  const keyOf = useCallback((i: number) => turns[i].index, [turns]);
  const last = transcript.turns.at(-1)?.index;
  const virtual = useVirtualizer({
    count: turns.length,
    getScrollElement: () => scroller.current,
    estimateSize: rowEstimate,
    getItemKey: keyOf,
    overscan: ROW_OVERSCAN,
  });

  useLayoutEffect(() => {
    if (turns.length && nearEnd.current && !query.trim() && active === null) virtual.scrollToEnd();
    // Only new turns or a cleared search follow the end; the list object is new on every draw.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [transcript.turns, query, active]);
  useEffect(() => {
    const target = focused ?? active;
    if (target === null) return;
    const i = turns.findIndex((t) => t.index === target);
    if (i >= 0) virtual.scrollToIndex(i, { align: "auto", behavior: "smooth" });
    // A new target scrolls; a changed list leaves the scroll alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focused, active]);

  // Stable, so that a row whose own props are unchanged is not drawn again.
  const jumpTo = useRef(onJump);
  jumpTo.current = onJump;
  const pick = useCallback((index: number) => {
    setFocused(index);
    jumpTo.current(index);
  }, []);

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp" && e.key !== "Enter") return;
    if (!turns.length) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === "Enter") {
      if (focused !== null) onJump(focused);
      return;
    }
    setFocused(
      stepFocus(
        turns.map((t) => t.index),
        focused,
        e.key,
      ),
    );
  };

  let body;
  if (transcript.loading) body = <p className="text-ink-3">Reading the transcript…</p>;
  else if (!transcript.found) body = <p className="text-ink-3">No transcript for this session yet.</p>;
  else if (!turns.length) body = <p className="text-ink-3">{query.trim() ? "Nothing matches." : "No prompts yet."}</p>;
  else
    body = (
      <div
        ref={scroller}
        className="min-h-0 flex-1 overflow-y-auto [contain:strict]"
        onScroll={(e) => {
          const el = e.currentTarget;
          nearEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 40;
        }}
      >
        <ol className="relative w-full" style={{ height: virtual.getTotalSize() }}>
          {virtual.getVirtualItems().map((vi) => {
            const t = turns[vi.index];
            const at = startOf(t);
            return (
              <li
                key={vi.key}
                data-index={vi.index}
                ref={virtual.measureElement}
                className="absolute top-0 left-0 w-full pb-1"
                style={{ transform: `translateY(${vi.start}px)` }}
              >
                <PromptRow
                  turn={t}
                  live={running && t.index === last}
                  active={t.index === active}
                  focused={focused === t.index}
                  query={query}
                  age={Number.isNaN(at) ? "" : ago(at, now)}
                  now={running && t.index === last ? now : 0}
                  onPick={pick}
                />
              </li>
            );
          })}
        </ol>
      </div>
    );
  return (
    <div data-prompt-index className="flex h-full min-h-0 flex-col gap-2" tabIndex={-1} onKeyDown={onKey}>
      <label className="flex items-center gap-1.5 rounded-md border border-line bg-panel px-2 py-1">
        <Search size={13} className="text-ink-3" />
        <input
          className="min-w-0 flex-1 bg-transparent text-[13px] outline-none"
          placeholder="Search prompts and replies…"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
      </label>
      {body}
    </div>
  );
});

/** The text with every occurrence of the query marked. */
function marked(text: string, query: string): ReactNode {
  return markParts(text, query).map((part, i) =>
    i % 2 ? (
      <mark key={i} className="rounded-sm bg-amber-300/60 text-inherit dark:bg-amber-400/40">
        {part}
      </mark>
    ) : (
      part
    ),
  );
}

// Memoised: a long transcript has thousands of rows, and the clock and the
// conversation's scrolling redraw the index often.
const PromptRow = memo(function PromptRow({
  turn: t,
  live,
  active,
  focused,
  query,
  age,
  now,
  onPick,
}: {
  turn: Turn;
  live: boolean;
  active: boolean;
  focused: boolean;
  query: string;
  /** The clock, for how long the running turn has run (0 for the others, which need none). */
  now: number;
  age: string;
  onPick: (index: number) => void;
}) {
  const mono = t.kind === "command" || t.kind === "shell";
  const tools = t.tools?.length ?? 0;
  const timing = turnTiming(t, live, now);
  const meta = [
    age && { key: "age", text: age, title: new Date(Date.parse(t.at!)).toLocaleString() },
    tools > 0 && { key: "tools", text: tools === 1 ? "1 tool" : `${tools} tools` },
    timing && {
      key: "time",
      text: timing,
      className: live ? "text-brand-600 dark:text-brand-300" : undefined,
    },
  ].filter((m) => !!m) as { key: string; text: string; title?: string; className?: string }[];
  return (
    <button
      type="button"
      data-prompt={t.index}
      onClick={() => onPick(t.index)}
      className={classNames(
        "relative flex w-full gap-2 rounded-md px-2 py-1.5 text-left hover:bg-panel-2",
        active && "bg-brand-500/10",
        focused && "ring-1 ring-brand-500",
      )}
    >
      {(live || active) && (
        <span
          className={classNames(
            "absolute top-1.5 bottom-1.5 left-0 w-0.5 rounded bg-brand-500",
            live && "animate-pulse",
          )}
        />
      )}
      <span className="mt-0.5 shrink-0 text-ink-3">
        {t.kind === "prompt" || !t.kind ? <MessageSquare size={13} /> : <SquareTerminal size={13} />}
      </span>
      <span className="min-w-0 flex-1">
        <span className={classNames("line-clamp-2 text-[13px] text-ink", mono && "font-mono text-xs")}>
          {mono ? marked(t.prompt, query) : <InlineCode text={t.prompt} render={(x) => marked(x, query)} />}
        </span>
        <span className="mt-0.5 block text-[11px] text-ink-3" data-prompt-meta>
          {t.source && (
            <span className="mr-1 rounded bg-panel-2 px-1">{t.source === "queue" ? "queued" : t.source}</span>
          )}
          {meta.map((m, i) => (
            <span key={m.key}>
              {i > 0 && " · "}
              <span title={m.title} className={m.className}>
                {m.text}
              </span>
            </span>
          ))}
        </span>
      </span>
    </button>
  );
});

export function TaskPanel({ tasks, progress }: { tasks: SessionTask[]; progress?: ReactNode }) {
  const done = tasks.filter((t) => t.status === "completed").length;
  return (
    <div data-task-panel className="space-y-2">
      {progress && (
        <>
          {progress}
          <h4 className="text-[11px] font-semibold tracking-wide text-ink-3 uppercase">Sub-tasks</h4>
        </>
      )}
      {!tasks.length ? (
        <p className="text-ink-3">No sub-tasks in this session.</p>
      ) : (
        <>
          <div className="h-1.5 overflow-hidden rounded-full bg-panel-2">
            <div className="h-full rounded-full bg-brand-500" style={{ width: `${(done / tasks.length) * 100}%` }} />
          </div>
          <ul className="max-h-44 space-y-1 overflow-y-auto">
            {tasks.map((t, i) => (
              <li key={i} className="flex items-start gap-2">
                <span className="mt-0.5 grid size-4 shrink-0 place-items-center">
                  {t.status === "completed" ? (
                    <Check size={13} className="text-emerald-500" strokeWidth={3} />
                  ) : t.status === "in_progress" ? (
                    <span className="grid size-3.5 place-items-center rounded-full border-2 border-brand-500">
                      <span className="size-1.5 animate-pulse rounded-full bg-brand-500" />
                    </span>
                  ) : (
                    <span className="size-3.5 rounded-full border-2 border-ink-3/50" />
                  )}
                </span>
                <span
                  className={classNames(
                    t.status === "completed" && "text-ink-3 line-through",
                    t.status === "in_progress" && "font-semibold text-ink",
                  )}
                >
                  {taskText(t)}
                </span>
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}

export function SubagentList({ session, now }: { session?: PanelSession; now: number }) {
  const [expanded, setExpanded] = useState(false);
  const { running, finished } = orderSubagents(session?.subagents ?? []);
  const label = (s: { description?: string; type?: string; id: string }) => s.description || s.type || s.id;
  return (
    <ul data-subagents className="space-y-1">
      {running.map((s) => (
        <li key={s.id} className="flex items-center gap-2">
          <span className="size-3 shrink-0 animate-spin rounded-full border-2 border-brand-500 border-t-transparent" />
          <span className="min-w-0 flex-1 truncate">{label(s)}</span>
          <span className="shrink-0 text-[11px] text-ink-3" title="Running for">
            {formatAge(s.startedAt, now)}
          </span>
        </li>
      ))}
      {finished.length > 3 && !expanded ? (
        <li>
          <button type="button" className="text-[12px] text-ink-3 hover:text-ink-2" onClick={() => setExpanded(true)}>
            {finished.length} finished
          </button>
        </li>
      ) : (
        finished.map((s) => (
          <li key={s.id} className="flex items-center gap-2 text-ink-2">
            <span className="size-2 shrink-0 rounded-full border border-ink-3" />
            <span className="min-w-0 flex-1 truncate">{label(s)}</span>
            <span className={classNames("shrink-0 text-[11px]", s.status === "failed" ? "text-red-500" : "text-ink-3")}>
              {s.status}
            </span>
            <span className="shrink-0 text-[11px] text-ink-3">
              {s.endedAt ? ago(s.endedAt, now) : `started ${ago(s.startedAt, now)}`}
            </span>
          </li>
        ))
      )}
    </ul>
  );
}

export function ActivityFeed({ session, now }: { session?: PanelSession; now: number }) {
  const entries = [...(session?.activity ?? [])].sort((a, b) => (b.at ?? 0) - (a.at ?? 0)).slice(0, ACTIVITY_LIMIT);
  if (!entries.length) return <p className="text-ink-3">Nothing yet.</p>;
  return (
    <ul data-activity className="space-y-1.5">
      {entries.map((e) => (
        <li key={`${e.at}\n${e.text}`} className="flex animate-enter-down items-start gap-2">
          <span
            className={classNames(
              "mt-1.5 size-1.5 shrink-0 rounded-full",
              ACTIVITY_DOTS[e.kind ?? ""] ?? "bg-zinc-400",
            )}
          />
          <span className={classNames("line-clamp-2 min-w-0 flex-1", e.kind === "tool" && "font-mono text-xs")}>
            {e.text}
          </span>
          <span className="shrink-0 text-[11px] text-ink-3">{formatAge(e.at, now)}</span>
        </li>
      ))}
    </ul>
  );
}

export function UnconnectedNotice({ agent, installed }: { agent: AgentRow; installed: boolean }) {
  return (
    <div data-unconnected className="mx-auto max-w-md space-y-3 text-left">
      <h2 className="text-base font-semibold text-ink">
        Running in {agent.unplugged?.via ?? "Claude Code"}, not connected
      </h2>
      <p className="text-sm text-ink-2">
        Korvane found this session through its transcript, so you can follow it here and read the whole conversation in
        the Conversation tab. To see when it needs you, get its notifications, queue prompts with Up next, and hand work
        between agents, connect it with the Korvane plugin.
      </p>
      <PluginInstallPanel installed={installed} />
    </div>
  );
}
