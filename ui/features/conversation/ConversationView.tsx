import { useVirtualizer } from "@tanstack/react-virtual";
import { CircleAlert, MessageSquare, Terminal } from "lucide-react";
import { memo, startTransition, useEffect, useLayoutEffect, useReducer, useRef, useState } from "react";
import { classNames, formatAge } from "../../shell/format";
import { REPLY_CUT, shownReply, whenIdle } from "./idle";
import { isMarkdownDrawn, markdownTree, MarkdownView } from "./MarkdownView";
import { turnTiming, type ToolCall, type TranscriptView, type Turn } from "./transcript";
import { InlineCode } from "../parts";

export interface JumpRequest {
  index: number;
  at: number;
}

interface Props {
  transcript: TranscriptView;
  running: boolean;
  now: number;
  jump?: JumpRequest | null;
  onActive?: (index: number | null) => void;
  onReply?: () => void;
  onClaudeLink?: (url: string) => void;
  /** The session runs outside Korvane: without `onReply` the footer says how to reply from here. */
  elsewhere?: boolean;
}

const STICK_PX = 60;
const ACTIVE_PX = 96;

export function ConversationView(p: Props) {
  const { turns } = p.transcript;
  const scroller = useRef<HTMLDivElement>(null);
  const stuck = useRef(true);
  const [following, setFollowing] = useState(true);
  const [active, setActive] = useState<number | null>(null);
  const activeRef = useRef<number | null>(null);
  const [offsetInActive, setOffsetInActive] = useState(0);
  const [flash, setFlash] = useState<number | null>(null);
  const v = useVirtualizer({
    count: turns.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 260,
    // A view that opens on a read transcript starts at its end, where it is
    // about to scroll, instead of drawing its first turns for nothing.
    initialOffset: () => turns.length * 260,
    overscan: 4,
    getItemKey: (i) => turns[i]?.index ?? i,
    // Scrolling redraws the list with the page's other updates instead of
    // synchronously on every scroll event.
    useFlushSync: false,
  });

  const findActive = () => {
    const el = scroller.current;
    if (!el) return;
    const y = el.scrollTop + ACTIVE_PX;
    const item = v.getVirtualItems().find((it) => it.start <= y && it.end > y);
    const idx = item ? (turns[item.index]?.index ?? null) : null;
    setOffsetInActive(item ? el.scrollTop - item.start : 0);
    if (activeRef.current !== idx) {
      activeRef.current = idx;
      setActive(idx);
      // The index beside the view follows at leisure: drawing it must not hold up a scroll frame.
      const report = p.onActive;
      if (report) startTransition(() => report(idx));
    }
  };

  const toEnd = () => {
    if (turns.length) v.scrollToIndex(turns.length - 1, { align: "end" });
  };

  useLayoutEffect(() => {
    if (stuck.current) toEnd();
    findActive();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [turns]);

  // Re-measure after the width settles.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    let width = el.clientWidth;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ro = new ResizeObserver(() => {
      if (el.clientWidth === width) return;
      width = el.clientWidth;
      clearTimeout(timer);
      timer = setTimeout(() => v.measure(), 120);
    });
    ro.observe(el);
    return () => {
      ro.disconnect();
      clearTimeout(timer);
    };
  }, [v]);

  // Jump requests: unstick, bring the turn to the top (again 80 ms later), flash it.
  const pendingJump = useRef<JumpRequest | null>(null);
  useEffect(() => {
    if (p.jump) pendingJump.current = p.jump;
  }, [p.jump?.at]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const j = pendingJump.current;
    if (!j) return;
    const i = turns.findIndex((t) => t.index === j.index);
    if (i < 0) return;
    pendingJump.current = null;
    stuck.current = false;
    setFollowing(false);
    v.scrollToIndex(i, { align: "start" });
    const again = setTimeout(() => v.scrollToIndex(i, { align: "start" }), 80);
    setFlash(j.index);
    const off = setTimeout(() => setFlash(null), 1300);
    return () => {
      clearTimeout(again);
      clearTimeout(off);
    };
  }, [p.jump?.at, turns, v]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    stuck.current = el.scrollHeight - el.scrollTop - el.clientHeight < STICK_PX;
    setFollowing(stuck.current);
    findActive();
  };

  const t = p.transcript;
  let body: React.ReactNode = null;
  if (t.loading) body = <Empty text="Reading the transcript…" />;
  else if (!t.found) body = <Empty text="No transcript for this session yet." />;
  else if (!turns.length) body = <Empty text="No prompts yet." />;
  const listed = body === null;

  // Turns that grow after the view has scrolled (a diagram drawn late, a reply
  // expanded) keep a view that follows the end at the end.
  useEffect(() => {
    const el = scroller.current;
    const content = el?.firstElementChild;
    if (!el || !content) return;
    const ro = new ResizeObserver(() => {
      if (stuck.current) el.scrollTop = el.scrollHeight;
    });
    ro.observe(content);
    return () => ro.disconnect();
  }, [listed]);

  const activeTurn = turns.find((x) => x.index === active);
  return (
    <div className="relative flex h-full min-h-0 w-full flex-col text-left" data-view="conversation">
      {activeTurn && offsetInActive > 110 && (
        <button
          type="button"
          title="Back to the start of this turn"
          className="absolute inset-x-0 top-0 z-10 flex items-center gap-2 border-b border-line bg-canvas/95 px-3 py-1 text-xs text-ink-2"
          onClick={() => v.scrollToIndex(turns.indexOf(activeTurn), { align: "start" })}
        >
          <span className="min-w-0 flex-1 truncate">{activeTurn.prompt}</span>
          <span>↑ start of turn</span>
        </button>
      )}
      {body ?? (
        <div ref={scroller} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto" data-scroller>
          <div style={{ height: v.getTotalSize(), position: "relative" }}>
            {v.getVirtualItems().map((it) => {
              const turn = turns[it.index];
              const seen = v.range;
              return (
                <div
                  key={it.key}
                  data-index={it.index}
                  ref={v.measureElement}
                  style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${it.start}px)` }}
                >
                  <TurnView
                    turn={turn}
                    now={p.now}
                    active={turn.index === active}
                    flash={turn.index === flash}
                    live={p.running && it.index === turns.length - 1}
                    onClaudeLink={p.onClaudeLink}
                    soon={!!seen && (it.index < seen.startIndex || it.index > seen.endIndex)}
                  />
                </div>
              );
            })}
          </div>
        </div>
      )}
      {!following && turns.length > 0 && (
        <button
          type="button"
          className="absolute right-4 bottom-12 rounded-full border border-line bg-canvas px-3 py-1 text-xs text-ink shadow"
          onClick={() => {
            stuck.current = true;
            setFollowing(true);
            toEnd();
          }}
        >
          Jump to latest
        </button>
      )}
      <footer className="flex items-center justify-between border-t border-line px-3 py-1.5 text-xs text-ink-3">
        <span>
          {turns.length} prompt{turns.length === 1 ? "" : "s"}
        </span>
        {p.onReply ? (
          <button type="button" className="rounded border border-line px-2 py-0.5 text-ink-2" onClick={p.onReply}>
            Reply in terminal
          </button>
        ) : (
          p.elsewhere && <span>Bring this session into Korvane to reply from here.</span>
        )}
      </footer>
    </div>
  );
}

function Empty({ text }: { text: string }) {
  return <p className="grid flex-1 place-items-center text-sm text-ink-3">{text}</p>;
}

function clock(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

// Memoised: the list redraws on every scroll step and clock tick, and a turn
// whose props are unchanged need not be drawn again.
export const TurnView = memo(function TurnView(p: {
  turn: Turn;
  now: number;
  active: boolean;
  flash: boolean;
  live: boolean;
  onClaudeLink?: (url: string) => void;
  /** Drawn ahead of the view: its reply may be parsed when the page is idle. */
  soon?: boolean;
}) {
  const { turn } = p;
  const [whole, setWhole] = useState(false);
  const at = turn.at ? Date.parse(turn.at) : NaN;
  const timing = turnTiming(turn, p.live, p.now);
  const reply = turn.reply ?? "";
  const long = reply.length > REPLY_CUT;
  const shown = whole ? reply : shownReply(reply);
  const mono = turn.kind === "command" || turn.kind === "shell";
  return (
    <article
      data-turn={turn.index}
      className={classNames(
        "relative border-b border-line px-4 py-3",
        p.flash ? "bg-brand-500/15" : p.active && "bg-brand-500/5",
      )}
    >
      <span
        className={classNames(
          "absolute top-0 bottom-0 left-0 w-0.5",
          (p.active || p.flash) && "bg-brand-500",
          p.live && "animate-pulse bg-brand-500",
        )}
      />
      <header className="mb-2 flex gap-2">
        {turn.kind === "prompt" || !turn.kind ? (
          <MessageSquare size={14} className="mt-0.5 shrink-0 text-ink-3" />
        ) : (
          <Terminal size={14} className="mt-0.5 shrink-0 text-ink-3" />
        )}
        <div className="min-w-0">
          <p className={classNames("line-clamp-6 whitespace-pre-wrap text-ink", mono && "font-mono text-[13px]")}>
            {mono ? turn.prompt : <InlineCode text={turn.prompt ?? ""} />}
          </p>
          <p className="mt-0.5 text-[11px] text-ink-3">
            {turn.source && (
              <span className="mr-1 rounded bg-canvas px-1">{turn.source === "queue" ? "queued" : turn.source}</span>
            )}
            {!Number.isNaN(at) && (
              <span title={new Date(at).toLocaleString()}>
                {clock(at)} · {formatAge(at, p.now)} ago
              </span>
            )}
            {timing && ` · ${timing}`}
          </p>
        </div>
      </header>
      {turn.tools && turn.tools.length > 0 && <ToolCallList tools={turn.tools} />}
      {reply ? (
        <>
          <Reply text={shown} soon={!!p.soon} onClaudeLink={p.onClaudeLink} />
          {long && (
            <button type="button" className="mt-1 text-xs text-brand-500" onClick={() => setWhole(!whole)}>
              {whole ? "Show less" : "Show the whole reply"}
            </button>
          )}
        </>
      ) : (
        !turn.error && <p className="text-sm text-ink-3">{p.live ? "Working on it…" : "No reply text."}</p>
      )}
      {turn.error && (
        <p
          data-turn-error
          className="mt-1 flex items-start gap-1.5 text-sm whitespace-pre-wrap text-red-700 select-text dark:text-red-300"
        >
          <CircleAlert size={14} className="mt-0.5 shrink-0" />
          {turn.error}
        </p>
      )}
    </article>
  );
});

/**
 * A reply as Markdown. One drawn ahead of the view shows its text as it stands
 * until the page is idle, so that a frame pays only for the replies in view.
 */
function Reply({ text, soon, onClaudeLink }: { text: string; soon: boolean; onClaudeLink?: (url: string) => void }) {
  const [, parsed] = useReducer((n: number) => n + 1, 0);
  const later = soon && !isMarkdownDrawn(text);
  useEffect(() => {
    if (!later) return;
    return whenIdle(() => {
      markdownTree(text);
      parsed();
    });
  }, [later, text]);
  if (later) return <div className="korvane-md korvane-doc whitespace-pre-wrap">{text}</div>;
  return (
    <MarkdownView className="korvane-doc" onClaudeLink={onClaudeLink}>
      {text}
    </MarkdownView>
  );
}

export function ToolCallList({ tools }: { tools: ToolCall[] }) {
  const [all, setAll] = useState(false);
  const [open, setOpen] = useState<number | null>(null);
  const shown = tools.length <= 6 || all ? tools : tools.slice(0, 4);
  return (
    <ul className="mb-2 space-y-0.5 text-xs" data-tools>
      {shown.map((t, i) => (
        <li key={i}>
          <button
            type="button"
            className="flex w-full items-center gap-2 rounded px-1 py-0.5 text-left hover:bg-black/5 dark:hover:bg-white/10"
            onClick={() => setOpen(open === i ? null : i)}
          >
            <span
              className={classNames(
                "size-1.5 shrink-0 rounded-full",
                t.isError ? "bg-red-500" : t.result === undefined ? "bg-ink-3" : "bg-green-500",
              )}
            />
            <span className="font-medium text-ink-2">{t.name}</span>
            <span className="min-w-0 flex-1 truncate text-ink-3">{t.summary}</span>
          </button>
          {open === i && (
            <div className="ml-4 space-y-1 py-1">
              {t.input && <pre className="overflow-x-auto rounded bg-canvas p-2 whitespace-pre-wrap">{t.input}</pre>}
              {t.result !== undefined && (
                <pre
                  className={classNames(
                    "max-h-48 overflow-auto rounded p-2 whitespace-pre-wrap",
                    t.isError ? "bg-red-500/10 text-red-300" : "bg-canvas",
                  )}
                >
                  {t.result === "" ? "(empty result)" : t.result}
                </pre>
              )}
            </div>
          )}
        </li>
      ))}
      {shown.length < tools.length && (
        <li>
          <button type="button" className="px-1 text-brand-500" onClick={() => setAll(true)}>
            Show all {tools.length} tool calls
          </button>
        </li>
      )}
    </ul>
  );
}
