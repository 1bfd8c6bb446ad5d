// Follows one agent's transcript through the core. The page listens before it
// asks for the first read, and keeps the updates that arrive while that read is
// under way, applying them in their order after it: none is lost, and since each
// update replaces the turns from its own `from` onwards, none counts twice. A kept
// update that would leave fewer turns than the first read brought is older than
// that read (another pane already followed the session) and is passed over.
//
// A long conversation opens at its end: the first read brings its last turns, and
// the earlier ones follow in pages, one page each time the page is idle, so the
// end is drawn at once and the whole conversation (prompt index, search, jumps)
// is there soon after without one long task.
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import { createStore, type Store } from "../../shell/store";
import { whenIdle } from "./idle";

/** Turns the first read brings: the end of the conversation, drawn at once. */
export const FIRST_TURNS = 40;
/** Turns each later page brings. */
export const PAGE_TURNS = 100;

export interface ToolCall {
  name: string;
  summary?: string;
  at?: string;
  input?: string;
  result?: string;
  isError?: boolean;
  /** Bytes (UTF-8) of the turn's reply written before the call; absent when none. */
  replyAt?: number;
}

export interface Turn {
  index: number;
  prompt: string;
  kind?: string;
  at?: string;
  endAt?: string;
  reply?: string;
  tools?: ToolCall[];
  source?: string;
  /** Why the turn got no reply: the error Claude Code recorded for its failed request. */
  error?: string;
}

export interface TaskItem {
  content?: string;
  status?: string;
  activeForm?: string;
  [extra: string]: unknown;
}

export interface TranscriptUpdate {
  sessionId: string;
  from: number;
  turns: Turn[];
  tasks?: TaskItem[];
  tasksAt?: string | null;
  found?: boolean;
}

export interface TranscriptView {
  /** The turns held: the conversation's last ones, from index `first` on. */
  turns: Turn[];
  /** Index of the first turn held; the earlier ones are still to come (0: all held). */
  first?: number;
  tasks: TaskItem[];
  tasksAt?: number;
  found: boolean;
  loading: boolean;
}

export const EMPTY_TRANSCRIPT: TranscriptView = { turns: [], first: 0, tasks: [], found: true, loading: true };

/** How many turns the conversation has, held or still to come. */
export function turnCount(view: TranscriptView): number {
  return (view.first ?? 0) + view.turns.length;
}

/**
 * An update replaces the turns from its `from` on. One that starts before the
 * turns held, or past their end (the first answer to a view holding none), is
 * the whole of what is held from then on; the earlier turns are asked for again.
 */
export function applyUpdate(view: TranscriptView, u: TranscriptUpdate): TranscriptView {
  const at = u.tasksAt ? Date.parse(u.tasksAt) : NaN;
  const first = view.first ?? 0;
  const from = Math.max(0, u.from);
  const restart = from < first || from > first + view.turns.length;
  return {
    turns: restart ? [...(u.turns ?? [])] : [...view.turns.slice(0, from - first), ...(u.turns ?? [])],
    first: restart ? from : first,
    tasks: u.tasks ?? [],
    tasksAt: Number.isNaN(at) ? undefined : at,
    found: u.found ?? true,
    loading: false,
  };
}

function isUpdate(p: unknown): p is TranscriptUpdate {
  return !!p && typeof p === "object" && typeof (p as TranscriptUpdate).sessionId === "string";
}

/**
 * A page of earlier turns, asked for before turn `before`, put in front of the
 * turns held when it ends right where they start; otherwise (the transcript was
 * read again meanwhile) the view stays as it is.
 */
export function prependEarlier(view: TranscriptView, u: TranscriptUpdate, before: number): TranscriptView {
  const turns = u.turns ?? [];
  if ((view.first ?? 0) !== before || !turns.length || u.from + turns.length !== before) return view;
  if (turns.some((t, i) => t.index !== u.from + i)) return view;
  return { ...view, turns: [...turns, ...view.turns], first: u.from };
}

/** Opens the transcript in the core and follows it; the returned stop closes it again. */
export function followTranscript(sessionId: string, cwd: string, store: Store<TranscriptView>): () => void {
  let stopped = false;
  let early: TranscriptUpdate[] | null = [];
  // Earlier turns, a page at a time while the page is idle, until all are held.
  let asking = false;
  let cancelIdle = () => {};
  const askEarlier = () => {
    const v = store.get();
    const before = v.first ?? 0;
    if (stopped || asking || v.loading || before <= 0) return;
    asking = true;
    invoke("transcript_open", { sessionId, cwd, last: PAGE_TURNS, before }).then(
      (answer) => {
        asking = false;
        if (stopped || !isUpdate(answer)) return;
        const held = store.get();
        const next = prependEarlier(held, answer, before);
        if (next === held) return; // read again meanwhile: the next update asks anew
        store.set(() => next);
        earlierSoon();
      },
      () => {
        asking = false; // closed meanwhile, or the core went: a later update asks again
      },
    );
  };
  const earlierSoon = () => {
    cancelIdle();
    cancelIdle = whenIdle(askEarlier);
  };
  const stopListening = listen("transcript://update", (p) => {
    if (stopped || !isUpdate(p) || p.sessionId !== sessionId) return;
    if (early) early.push(p);
    else {
      store.set((v) => applyUpdate(v, p));
      earlierSoon();
    }
  });
  const settle = (first: ((v: TranscriptView) => TranscriptView) | null) => {
    if (stopped || !early) return;
    const held = early;
    early = null;
    store.set((v) =>
      held.reduce(
        (cur, u) => (u.from + (u.turns?.length ?? 0) >= turnCount(cur) || cur.loading ? applyUpdate(cur, u) : cur),
        first ? first(v) : v,
      ),
    );
    earlierSoon();
  };
  invoke("transcript_open", { sessionId, cwd, last: FIRST_TURNS }).then(
    (answer) => settle((v) => (isUpdate(answer) ? applyUpdate(v, answer) : { ...v, loading: false })),
    () => settle((v) => ({ ...v, found: false, loading: false })),
  );
  return () => {
    stopped = true;
    cancelIdle();
    stopListening();
    invoke("transcript_close", { sessionId }).catch(() => {});
  };
}

export function createTranscriptStore(): Store<TranscriptView> {
  return createStore<TranscriptView>(EMPTY_TRANSCRIPT);
}

/** How long a turn took: "", "42s" or "1m 15s". */
export function formatTurnDuration(turn: Pick<Turn, "at" | "endAt">): string {
  if (!turn.at || !turn.endAt) return "";
  const s = Math.round((Date.parse(turn.endAt) - Date.parse(turn.at)) / 1000);
  if (!(s >= 1)) return "";
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}m ${s % 60}s`;
}

/**
 * The time words of a turn's meta line: "took 42s" once it ended, "running for
 * 42s" while it runs (its last entry is no end), "" when neither is known.
 */
export function turnTiming(turn: Pick<Turn, "at" | "endAt">, live: boolean, now: number): string {
  if (!live) {
    const took = formatTurnDuration(turn);
    return took && `took ${took}`;
  }
  const sofar = formatTurnDuration({ at: turn.at, endAt: new Date(now).toISOString() });
  return sofar ? `running for ${sofar}` : "running";
}
