// The palette's list, loaded on its first opening: the entries, their ranking,
// and the keys that move through them and pick.
import { useEffect, useLayoutEffect, useMemo, useRef, type Dispatch, type RefObject, type SetStateAction } from "react";
import { formatAge } from "../../shell/format";
import type { ArtifactRecord, QueueEntry, WindowInfo } from "../../shell/types";
import type { AgentRow } from "../agents";
import type { AgentGroup } from "../order";
import { buildHits, rankHits, windowHits, type PaletteHit } from "./hits";
import type { PaletteTarget } from "./views";
import { InlineCode } from "../parts";

/** What the palette's entries are made of. */
export interface PaletteSources {
  rows: readonly AgentRow[];
  artifacts: readonly ArtifactRecord[];
  queues: Readonly<Record<string, QueueEntry>>;
  groups: readonly AgentGroup[];
}

export type PaletteKeys = (e: React.KeyboardEvent) => void;

interface Props {
  query: string;
  /** The open windows, once they have come. */
  wins: readonly WindowInfo[] | null;
  sources: PaletteSources;
  label: string;
  sel: number;
  setSel: Dispatch<SetStateAction<number>>;
  /** Set by an Enter typed before the list came. */
  enterEarly: RefObject<boolean>;
  /** The field's keys, handled here once this is drawn. */
  keys: RefObject<PaletteKeys | null>;
  onClose: () => void;
  onPick: (target: PaletteTarget) => void;
}

export function PaletteResults({ query, wins, sources, label, sel, setSel, enterEarly, keys, onClose, onPick }: Props) {
  const list = useRef<HTMLDivElement>(null);
  const hits = buildHits(sources.rows, sources.artifacts, sources.queues, sources.groups);
  // The windows' entries are built once, when the list comes.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const winHits = useMemo(() => (wins ? windowHits(wins, sources.rows, label) : null), [wins]);
  const shown = useMemo(() => (winHits ? rankHits([...winHits, ...hits], query) : []), [winHits, hits, query]);
  const cards = shown.filter((h) => h.section === "Windows").length;
  useEffect(() => {
    list.current?.querySelector(`[data-index="${sel}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [sel]);
  const pick = (h: PaletteHit | undefined) => {
    if (!h) return;
    onClose();
    onPick(h.target);
  };
  // Enter typed before the list came (the windows are asked for at opening) picks once it comes.
  useEffect(() => {
    if (winHits && enterEarly.current) {
      enterEarly.current = false;
      pick(shown[sel]);
    }
    // Only the list's coming matters here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [winHits]);
  const onKey = (e: React.KeyboardEvent) => {
    const last = shown.length - 1;
    const k = e.ctrlKey && !e.shiftKey ? { n: "ArrowDown", p: "ArrowUp" }[e.key] : e.key;
    let next: number | null = null;
    if (k === "ArrowDown") next = sel < cards ? Math.min(cards, last) : Math.min(sel + 1, last);
    else if (k === "ArrowUp") next = sel <= cards ? 0 : sel - 1;
    else if (k === "ArrowRight" && sel < cards) next = Math.min(sel + 1, cards - 1);
    else if (k === "ArrowLeft" && sel < cards) next = Math.max(sel - 1, 0);
    else if (k === "Tab" && cards) next = sel < cards ? (sel + (e.shiftKey ? cards - 1 : 1)) % cards : 0;
    else if (k === "Enter") {
      if (winHits) pick(shown[sel]);
      else enterEarly.current = true;
    } else if (k === "Escape") onClose();
    else return;
    e.preventDefault();
    e.stopPropagation();
    if (next !== null) setSel(Math.max(0, next));
  };
  useLayoutEffect(() => {
    keys.current = onKey;
  });
  useLayoutEffect(
    () => () => {
      keys.current = null;
    },
    [keys],
  );
  let lastSection = "";
  return (
    <>
      <div ref={list} className="overflow-y-auto py-1">
        {cards > 0 && (
          <>
            <h3 className="px-4 pt-2 pb-1 text-[11px] font-semibold tracking-wide text-ink-3 uppercase">Windows</h3>
            <div className="grid grid-cols-[repeat(auto-fill,minmax(150px,1fr))] gap-2 px-3 pb-2">
              {shown.slice(0, cards).map((h, i) => (
                <button
                  key={h.key}
                  type="button"
                  data-index={i}
                  onMouseMove={() => setSel(i)}
                  onClick={() => pick(h)}
                  className={`rounded-lg border p-2 text-left text-xs ${sel === i ? "border-brand-500 bg-brand-500/10" : "border-line"}`}
                >
                  <div className="truncate text-ink-3">
                    {h.detail}{" "}
                    {h.win?.here && <span className="ml-1 rounded bg-brand-500/15 px-1 text-brand-600">this one</span>}
                  </div>
                  <div className="truncate text-[13px] font-semibold">{h.title}</div>
                </button>
              ))}
            </div>
          </>
        )}
        {shown.slice(cards).map((h, j) => {
          const i = j + cards;
          const head = h.section !== lastSection ? h.section : null;
          lastSection = h.section;
          return (
            <div key={h.key}>
              {head && (
                <h3 className="px-4 pt-2 pb-1 text-[11px] font-semibold tracking-wide text-ink-3 uppercase">{head}</h3>
              )}
              <button
                type="button"
                data-index={i}
                onMouseMove={() => setSel(i)}
                onClick={() => pick(h)}
                className={`flex w-full items-center gap-3 px-4 py-1.5 text-left text-[13px] ${sel === i ? "bg-brand-500/12" : ""}`}
              >
                <span className="min-w-0 flex-1 truncate">
                  {h.section === "Prompts" ? <InlineCode text={h.title} /> : h.title}
                </span>
                {h.detail && <span className="max-w-[45%] truncate text-xs text-ink-3">{h.detail}</span>}
                {h.at !== undefined && h.section !== "Agents" && (
                  <span className="text-xs text-ink-3 tabular-nums">{formatAge(h.at)}</span>
                )}
              </button>
            </div>
          );
        })}
        {winHits && shown.length === 0 && (
          <p className="px-4 py-6 text-center text-sm text-ink-3">Nothing matches “{query}”.</p>
        )}
      </div>
      {cards > 0 && (
        <div className="flex gap-4 border-t border-line px-4 py-1.5 text-[11px] text-ink-3">
          <span>⇥ next window</span>
          <span>↵ go there</span>
        </div>
      )}
    </>
  );
}
