// What the sidebar keeps for itself: the sort mode and the folded groups, in
// local storage; and the "recent" order of the rows.
import type { AgentRow } from "../agents";

export type SidebarSort = "order" | "recent";
const SORT_KEY = "korvane.sidebar.sort";
const FOLDED_KEY = "korvane.sidebar.folded";

export function readSort(storage: Storage | undefined = globalThis.localStorage): SidebarSort {
  try {
    return storage?.getItem(SORT_KEY) === "recent" ? "recent" : "order";
  } catch {
    return "order";
  }
}

export function writeSort(mode: SidebarSort, storage: Storage | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(SORT_KEY, mode);
  } catch {
    // Not kept: the next start shows the default.
  }
}

export function readFolded(storage: Storage | undefined = globalThis.localStorage): Set<string> {
  try {
    const v = JSON.parse(storage?.getItem(FOLDED_KEY) ?? "[]");
    return new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
  } catch {
    return new Set();
  }
}

export function toggleFolded(
  set: ReadonlySet<string>,
  key: string,
  storage: Storage | undefined = globalThis.localStorage,
) {
  const next = new Set(set);
  if (!next.delete(key)) next.add(key);
  try {
    storage?.setItem(FOLDED_KEY, JSON.stringify([...next]));
  } catch {
    // Not kept.
  }
  return next;
}

export function lastActivity(r: AgentRow): number {
  const s = r.session;
  if (s) {
    if (r.unplugged) return s.startedAt ?? 0;
    return Math.max(
      s.turn?.startedAt ?? 0,
      s.lastTool?.at ?? 0,
      s.activity?.at(-1)?.at ?? 0,
      s.waiting?.since ?? 0,
      s.startedAt ?? 0,
    );
  }
  return r.cli?.startedAt ?? 0;
}

const byName = new Intl.Collator().compare;
const RECENT_RANK = (r: AgentRow) => (r.status === "waiting" ? 0 : r.status === "ended" ? 2 : 1);

export function recentOrder(rows: readonly AgentRow[]): AgentRow[] {
  return [...rows].sort(
    (a, b) => RECENT_RANK(a) - RECENT_RANK(b) || lastActivity(b) - lastActivity(a) || byName(a.name, b.name),
  );
}

/** "recent" mode label: "now" under a minute, else the age. */
export function activityAge(r: AgentRow, now: number, formatAge: (t: number, now: number) => string): string {
  const t = lastActivity(r);
  return now - t < 60_000 ? "now" : formatAge(t, now);
}

/** "1 queued prompt", "<n> queued prompts". */
export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
