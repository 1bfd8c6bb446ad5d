// Selection and navigation rules of the main window, as pure functions.
import type { AgentRow } from "../agents";
import { VIEW_TITLES, type View } from "../palette";

export const NEW_AGENT_TTL_MS = 60_000;

/** The row a just-started agent shows up as, by its short id; never for an empty id. */
export function pendingMatch(rows: readonly AgentRow[], shortId: string): AgentRow | undefined {
  if (!shortId) return undefined;
  return rows.find((r) => r.cli?.id === shortId || r.id.startsWith(shortId));
}

/** The neighbour of `current` in `list`; with none selected, next gives the first and previous the last. */
export function neighbour(list: readonly AgentRow[], current: string | undefined, step: 1 | -1): AgentRow | undefined {
  if (!list.length) return undefined;
  const i = current === undefined ? -1 : list.findIndex((r) => r.id === current);
  if (i < 0) return step > 0 ? list[0] : list[list.length - 1];
  return list[i + step];
}

/** The rows that need the user: waiting ones in order, then those with unseen artifacts. */
export function needsList(order: readonly AgentRow[], unseen: ReadonlySet<string>): AgentRow[] {
  return [
    ...order.filter((r) => r.status === "waiting"),
    ...order.filter((r) => r.status !== "waiting" && unseen.has(r.id)),
  ];
}

/** Pane candidates for a new layout: busy agents first, then every one not ended. */
export function layoutCandidates(order: readonly AgentRow[]): string[] {
  const busy = order.filter((r) => r.status === "waiting" || r.status === "working").map((r) => r.id);
  return [...new Set([...busy, ...order.filter((r) => r.status !== "ended").map((r) => r.id)])];
}

/** The file name a download toast names. */
export const fileName = (path: string | null | undefined) => (path ? (path.split(/[/\\]/).pop() ?? path) : "the file");

/** The agents whose panes the main area shows: the selected one, or the filled panes of a split; floated ones hold only a placeholder. */
export function shownAgents(
  view: { kind: string; id?: string } | null,
  split: { layout: string; panes: readonly (string | null)[] },
  floated: readonly string[],
): string[] {
  if (view?.kind !== "agent" || !view.id) return [];
  const ids = split.layout === "1" ? [view.id] : split.panes.filter((id): id is string => !!id);
  return ids.filter((id) => !floated.includes(id));
}

/** The name and reset key of the boundary around the main area: another agent or view draws afresh. */
export function viewBoundary(view: { kind: string; id?: string } | null): { name: string; resetKey: string } {
  if (!view) return { name: "This view", resetKey: "" };
  if (view.kind === "agent") return { name: "This agent's pane", resetKey: `agent:${view.id}` };
  return { name: `The ${VIEW_TITLES[view.kind as View] ?? view.kind} view`, resetKey: view.kind };
}
