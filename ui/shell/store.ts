// The one store pattern of the page: a plain external store that features keep
// outside React and read with useSyncExternalStore.
import { useSyncExternalStore } from "react";

export interface Store<S> {
  get(): S;
  /** Replaces the state (or maps it); listeners run only when it changed. */
  set(next: S | ((current: S) => S)): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<S>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(next) {
      const value = typeof next === "function" ? (next as (current: S) => S)(state) : next;
      if (Object.is(value, state)) return;
      state = value;
      for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** Reads a store, or a part of it; `select` must return stored values, not new objects. */
export function useStore<S, T = S>(store: Store<S>, select?: (state: S) => T): T {
  const read = () => (select ? select(store.get()) : (store.get() as unknown as T));
  return useSyncExternalStore(store.subscribe, read, read);
}
