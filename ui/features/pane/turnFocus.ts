// A request to show one turn of an agent's conversation (or, with index -2,
// its "Session actions" menu), from the developer switches. Each request is
// taken once per page, by its agent, kind and time.
import { createContext } from "react";

export interface TurnFocus {
  sessionId: string;
  index: number;
  at: number;
}

export const TurnFocusContext = createContext<TurnFocus | null>(null);

const taken = new Set<string>();

/** True the first time a focus request of that kind for that agent and time is seen. */
export function takeFocus(sessionId: string, kind: "turn" | "artifact", at: number): boolean {
  const key = `${sessionId}:${kind}:${at}`;
  if (taken.has(key)) return false;
  taken.add(key);
  return true;
}

/** The focus requests of the `select` and `tab` switches ("menu", "conversation[:n]", "artifacts[:id]"). */
export function focusFromSwitches(
  select: string | null | undefined,
  tab: string | null | undefined,
  now: number,
): { turn?: TurnFocus; artifact?: { sessionId: string; key: string; at: number } } {
  if (!select || !tab) return {};
  const rest = tab.includes(":") ? tab.slice(tab.indexOf(":") + 1) : "";
  if (tab === "menu") return { turn: { sessionId: select, index: -2, at: now } };
  if (tab.startsWith("conversation")) {
    const n = Number.parseInt(rest, 10);
    return { turn: { sessionId: select, index: rest && Number.isFinite(n) ? n : -1, at: now } };
  }
  if (tab.startsWith("artifacts"))
    return { artifact: { sessionId: select, key: rest ? `${select}/${rest}` : "", at: now } };
  return {};
}
