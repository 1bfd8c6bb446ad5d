// The main window's invitations: moments go to the core, the first invitation
// it hands out waits for a quiet moment, then shows until its dialog closes.
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import { createStore, type Store } from "../../shell/store";
import type { StarMoment, StarPrompt } from "./rules";

export interface StarState {
  pending: StarPrompt | null;
  shown: StarPrompt | null;
  /** The user is through with starring; true until the core says otherwise. */
  done: boolean;
}

export interface StarStore extends Store<StarState> {
  start(): () => void;
  moment(m: StarMoment): void;
  /** Moves a pending invitation to the screen. */
  showPending(): void;
  showSample(p: StarPrompt): void;
  close(): void;
}

const isPrompt = (v: unknown): v is StarPrompt =>
  !!v && typeof v === "object" && typeof (v as StarPrompt).reason === "string";

/**
 * Asks the core once whether the user is through with starring, and takes
 * `korvane://starred` as done; a starring heard first wins over the answer.
 * Returns the unsubscribe.
 */
export function followStarDone(set: (done: boolean) => void): () => void {
  let starred = false;
  const stop = listen("korvane://starred", () => {
    starred = true;
    set(true);
  });
  invoke("star_done").then(
    (d) => {
      if (!starred) set(d !== false);
    },
    () => {},
  );
  return stop;
}

export function createStarStore(): StarStore {
  const store = createStore<StarState>({ pending: null, shown: null, done: true });
  return {
    ...store,
    start() {
      return followStarDone((done) => store.set((s) => ({ ...s, done })));
    },
    moment(m) {
      invoke("star_event", { event: m }).then(
        (p) => {
          if (isPrompt(p)) store.set((s) => (s.pending ? s : { ...s, pending: p }));
        },
        () => {},
      );
    },
    showPending() {
      store.set((s) => (s.pending && !s.shown ? { ...s, shown: s.pending, pending: null } : s));
    },
    showSample(p) {
      store.set((s) => ({ ...s, shown: p }));
    },
    close() {
      store.set((s) => ({ ...s, shown: null }));
    },
  };
}
