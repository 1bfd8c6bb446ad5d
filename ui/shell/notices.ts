// The notices column at the bottom right of a window: the toasts, and first in
// it, above them, a notice that must stay in view beside them (the star
// invitation), so neither covers the other.
import { createStore, useStore } from "./store";

const head = createStore<HTMLElement | null>(null);

/** The toast stack hands over the column's first place (null when it goes). */
export const setNoticesHead = (el: HTMLElement | null): void => head.set(el);

/** Where a notice renders to stand first in the column; null while no column is drawn. */
export const useNoticesHead = (): HTMLElement | null => useStore(head);
