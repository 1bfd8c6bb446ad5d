// Follows one agent's transcript through the core. The page listens before it
// asks for the first read, and keeps the updates that arrive while that read is
// under way, applying them in their order after it: none is lost, and since each
// update replaces the turns from its own `from` onwards, none counts twice. A kept
// update that would leave fewer turns than the first read brought is older than
// that read (another pane already followed the session) and is passed over.
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import { createStore, type Store } from "../../shell/store";

export interface ToolCall {
  name: string;
  summary?: string;
  at?: string;
  input?: string;
  result?: string;
  isError?: boolean;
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
  turns: Turn[];
  tasks: TaskItem[];
  tasksAt?: number;
  found: boolean;
  loading: boolean;
}

export const EMPTY_TRANSCRIPT: TranscriptView = { turns: [], tasks: [], found: true, loading: true };

export function applyUpdate(view: TranscriptView, u: TranscriptUpdate): TranscriptView {
  const at = u.tasksAt ? Date.parse(u.tasksAt) : NaN;
  return {
    turns: [...view.turns.slice(0, Math.max(0, u.from)), ...(u.turns ?? [])],
    tasks: u.tasks ?? [],
    tasksAt: Number.isNaN(at) ? undefined : at,
    found: u.found ?? true,
    loading: false,
  };
}

function isUpdate(p: unknown): p is TranscriptUpdate {
  return !!p && typeof p === "object" && typeof (p as TranscriptUpdate).sessionId === "string";
}

/** Opens the transcript in the core and follows it; the returned stop closes it again. */
export function followTranscript(sessionId: string, cwd: string, store: Store<TranscriptView>): () => void {
  let stopped = false;
  let early: TranscriptUpdate[] | null = [];
  const stopListening = listen("transcript://update", (p) => {
    if (stopped || !isUpdate(p) || p.sessionId !== sessionId) return;
    if (early) early.push(p);
    else store.set((v) => applyUpdate(v, p));
  });
  const settle = (first: ((v: TranscriptView) => TranscriptView) | null) => {
    if (stopped || !early) return;
    const held = early;
    early = null;
    store.set((v) =>
      held.reduce(
        (cur, u) => (u.from + (u.turns?.length ?? 0) >= cur.turns.length || cur.loading ? applyUpdate(cur, u) : cur),
        first ? first(v) : v,
      ),
    );
  };
  invoke("transcript_open", { sessionId, cwd }).then(
    (answer) => settle((v) => (isUpdate(answer) ? applyUpdate(v, answer) : { ...v, loading: false })),
    () => settle((v) => ({ ...v, found: false, loading: false })),
  );
  return () => {
    stopped = true;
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
