// The Run tab's pure side: the workspace answer's shape, preview links with the
// port variables filled in, the page-wide set of running actions and the
// sentences of the script toasts.
import { listen } from "../../shell/events";
import { createStore } from "../../shell/store";

export interface RunAction {
  id: string;
  command: string;
  default: boolean;
}

export interface Scripts {
  setup?: string | null;
  run: RunAction[];
  archive?: string | null;
  runMode?: string | null;
  previewUrls: [string, string][];
  source?: string | null;
}

export interface WorkspaceInfo {
  scripts: Scripts;
  port: number;
  env: [string, string][];
  path: string;
  root: string | null;
  worktree: boolean;
}

export const terminalKey = (agentId: string, actionId: string) => `run:${agentId}:${actionId}`;

const ARITH = /\$\(\(\s*(?:CONDUCTOR_PORT|KORVANE_PORT)\s*\+\s*(\d+)\s*\)\)/g;
const PLAIN = /\$\{?(?:CONDUCTOR_PORT|KORVANE_PORT)\}?/g;

export function expandPortVars(text: string, port: number): string {
  return text.replace(ARITH, (_, n: string) => String(port + Number(n))).replace(PLAIN, String(port));
}

export function previewLinks(info: Pick<WorkspaceInfo, "scripts" | "port">): { name: string; url: string }[] {
  const urls = info.scripts.previewUrls ?? [];
  if (urls.length) return urls.map(([name, url]) => ({ name, url: expandPortVars(url, info.port) }));
  return [{ name: "localhost", url: `http://localhost:${info.port}` }];
}

/** The action selected first: the default one, else the first. */
export const firstAction = (run: readonly RunAction[]) => (run.find((a) => a.default) ?? run[0])?.id ?? null;

export function sourceLine(info: Pick<WorkspaceInfo, "scripts" | "port">): string {
  const src = info.scripts.source ?? "Korvane";
  const head = src === "Korvane" ? "Scripts kept by Korvane for this repo." : `Scripts from ${src}.`;
  return `${head} Ports ${info.port}–${info.port + 9} ($CONDUCTOR_PORT).`;
}

// Started and not stopped, per agent, for the page's life: terminals keep
// running behind a hidden tab.
export const running = createStore<Readonly<Record<string, readonly string[]>>>({});
export const runningOf = (agentId: string) => running.get()[agentId] ?? EMPTY;
const EMPTY: readonly string[] = [];
export function setRunning(agentId: string, ids: readonly string[]): void {
  running.set((all) => ({ ...all, [agentId]: ids }));
}

// Terminal keys of started actions whose process ended by itself: the pill
// offers ▶ again while the terminal keeps showing the end, and how many times
// each key was started, so a new start opens a fresh terminal.
export const endedRuns = createStore<ReadonlySet<string>>(new Set());
export const runStarts = new Map<string, number>();
let watching = false;
export function watchRunExits(): void {
  if (watching) return;
  watching = true;
  listen("pty://exit", ({ key }) => {
    const started = Object.entries(running.get()).some(([agent, ids]) =>
      ids.some((a) => terminalKey(agent, a) === key),
    );
    if (!started) return;
    endedRuns.set((s) => new Set(s).add(key));
  });
}
export function forgetEnded(key: string): boolean {
  if (!endedRuns.get().has(key)) return false;
  endedRuns.set((s) => {
    const next = new Set(s);
    next.delete(key);
    return next;
  });
  return true;
}

export interface ScriptEvent {
  kind: string;
  workspace: string;
  state: string;
  log: string;
}

export function scriptToast(e: ScriptEvent): { text: string; tone: "info" | "error"; log: string | null } {
  const folder = e.workspace.split(/[/\\]/).pop() ?? e.workspace;
  if (e.state === "running") return { text: `Running the ${e.kind} script in ${folder}…`, tone: "info", log: null };
  if (e.state === "done") return { text: `The ${e.kind} script finished in ${folder}.`, tone: "info", log: e.log };
  return { text: `The ${e.kind} script failed in ${folder}.`, tone: "error", log: e.log };
}
