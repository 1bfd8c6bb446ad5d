// Every change to a queue goes to the core through `queue_save`, whose merge
// keeps items the core added meanwhile and makes a deletion stick. The page
// applies its edit to the newest queue it knows at the moment of saving, never
// to the copy a view rendered earlier.
import { invoke } from "../../shell/commands";
import type { QueueItem } from "./rules";

export interface Queue {
  v: number;
  paused: boolean;
  items: QueueItem[];
  [extra: string]: unknown;
}

export const EMPTY_QUEUE: Queue = { v: 1, paused: false, items: [] };

export type QueueEdit = (queue: Queue) => Queue;

export const addItem =
  (item: QueueItem): QueueEdit =>
  (q) => ({ ...q, items: [...q.items, item] });

export const removeItem =
  (id: string): QueueEdit =>
  (q) => ({ ...q, items: q.items.filter((i) => i.id !== id) });

export const moveItem =
  (id: string, to: number): QueueEdit =>
  (q) => {
    const item = q.items.find((i) => i.id === id);
    if (!item) return q;
    const rest = q.items.filter((i) => i !== item);
    rest.splice(Math.max(0, Math.min(to, rest.length)), 0, item);
    return { ...q, items: rest };
  };

export const setPaused =
  (paused: boolean): QueueEdit =>
  (q) => ({ ...q, paused });

/** Applies the edit to the session's current queue and saves it. */
export function saveQueueEdit(
  sessionId: string,
  current: () => Queue | null | undefined,
  edit: QueueEdit,
): Promise<null> {
  return invoke("queue_save", { sessionId, queue: edit(current() ?? EMPTY_QUEUE) });
}

/** New item ids: "q_" and eight base-36 digits of a random fraction. */
export function newItemId(random: () => number = Math.random): string {
  return "q_" + (random().toString(36).split(".")[1] ?? "").slice(0, 8).padEnd(8, "0");
}

export const patchItem =
  (id: string, patch: Partial<QueueItem>): QueueEdit =>
  (q) => ({ ...q, items: q.items.map((i) => (i.id === id ? { ...i, ...patch } : i)) });

/** The pending items in the order given, then every other item (those already sent) as they were. */
export const reorderItems =
  (ids: readonly string[]): QueueEdit =>
  (q) => {
    const byId = new Map(q.items.map((i) => [i.id, i]));
    const listed = ids.flatMap((id) => byId.get(id) ?? []);
    return { ...q, items: [...listed, ...q.items.filter((i) => !ids.includes(i.id))] };
  };
