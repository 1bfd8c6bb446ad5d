// The terminal's public face without xterm.js: the views and the registry load
// with the first terminal a page shows. Before that no terminal exists, so the
// calls that act on one have nothing to do.
import { invoke } from "../../shell/commands";
import { lazyView } from "../../shell/lazyView";

type Registry = typeof import("./registry");
let registry: Registry | null = null;

// The window's text scale, kept for the registry that loads with the first
// terminal so that terminal opens at the size the window shows.
let scale = 1;

async function withRegistry<T>(module: Promise<T>): Promise<T> {
  const [loaded] = await Promise.all([
    module,
    import("./registry").then((r) => {
      registry = r;
      r.setTerminalScale(scale);
    }),
  ]);
  return loaded;
}

export const AgentTerminal = lazyView(() => withRegistry(import("./AgentTerminal")).then((m) => m.AgentTerminal));
export const TerminalView = lazyView(() => withRegistry(import("./TerminalView")).then((m) => m.TerminalView));

export function writeToTerminal(key: string, text: string): boolean {
  return registry ? registry.writeToTerminal(key, text) : false;
}

export function focusTerminal(key: string): void {
  registry?.focusTerminal(key);
}

export function terminalSnapshot(key: string): import("./registry").TerminalSnapshot | null {
  return registry ? registry.terminalSnapshot(key) : null;
}

/** Every terminal of the window, open or to come, follows the window's text scale. */
export function setTerminalScale(next: number): void {
  scale = next;
  registry?.setTerminalScale(next);
}

export function setTerminalAway(key: string, away: boolean): void {
  registry?.setTerminalAway(key, away);
}

/** Ends the terminal's program; its view goes too once loaded. */
export function disposeTerminal(key: string): void {
  if (registry) registry.disposeTerminal(key);
  else invoke("pty_kill", { key }).catch(() => {});
}
