// The page's bridge as unit tests see it: `invoke` is a mock the test answers, and
// `emit` delivers an event to what the code under test listens to. A test file
// routes the two modules here:
//   vi.mock("../../shell/commands", () => import("../../shell/testBridge").then((m) => m.commandsModule));
//   vi.mock("../../shell/events", () => import("../../shell/testBridge").then((m) => m.eventsModule));
import { vi } from "vitest";

type Listener = (payload: unknown) => void;

export const invoke = vi.fn();
export const emitPage = vi.fn();
const listeners = new Map<string, Set<Listener>>();

/** Delivers `payload` to the listeners of `name`, or of every event when `name` is null. */
export function emit(name: string | null, payload: unknown): void {
  for (const [event, set] of listeners) if (name === null || event === name) for (const h of [...set]) h(payload);
}

/** How many listeners are attached (to `name`, or to any event). */
export function listenerCount(name?: string): number {
  let n = 0;
  for (const [event, set] of listeners) if (name === undefined || event === name) n += set.size;
  return n;
}

export function resetBridge(): void {
  invoke.mockReset();
  emitPage.mockReset();
  listeners.clear();
}

export const commandsModule = { invoke: (...a: unknown[]) => invoke(...a) };

export const eventsModule = {
  listen: (name: string, h: Listener) => {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name)!.add(h);
    return () => void listeners.get(name)?.delete(h);
  },
  emitPage: (...a: unknown[]) => emitPage(...a),
};
