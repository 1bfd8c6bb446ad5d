// The page-wide table of terminals: one emulator per terminal key for the life of
// the page, moved between the views that show the key, so a pane that changes
// layout keeps its screen and scrollback.
import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { Terminal, type ITheme } from "@xterm/xterm";
import { gateStreamedOutput } from "../../shell/bridge";
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import { openLink } from "../links";
import { hasGpuWebgl } from "./gpu";
import { createLeaveDetector, type LeaveDetector } from "./leave";
import { installLinkLayer } from "./linkLayer";
import { createOutputQueue, SKIPPED_NOTE, WRITE_MAX, type OutputQueue } from "./output";
import { optionCharacter, pastePaths } from "./quoting";

export interface TermEntry {
  term: Terminal;
  fit: FitAddon;
  search: SearchAddon;
  /** The emulator's output road: every write of output goes through it, in order. */
  output: OutputQueue;
  el: HTMLDivElement;
  spawned: boolean;
  exited: boolean;
  left: boolean;
  detect: LeaveDetector;
  away: boolean;
  /** The user typed into this run: the settling nudges after its start are left out. */
  typed: boolean;
  instance?: number;
  gpu: boolean;
  /** When output last arrived (performance.now()). */
  lastOutput: number;
  onExit?: () => void;
  onLeft?: () => void;
}

export const THEME: ITheme = {
  background: "#00000000",
  foreground: "#e5e7eb",
  cursor: "#5c8bff",
  cursorAccent: "#15171c",
  selectionBackground: "#0241e366",
  black: "#1f2937",
  red: "#ef4444",
  green: "#22c55e",
  yellow: "#f59e0b",
  blue: "#5c8bff",
  magenta: "#c084fc",
  cyan: "#22d3ee",
  white: "#e5e7eb",
  brightBlack: "#6b7280",
  brightRed: "#f87171",
  brightGreen: "#4ade80",
  brightYellow: "#fbbf24",
  brightBlue: "#94b8ff",
  brightMagenta: "#d8b4fe",
  brightCyan: "#67e8f9",
  brightWhite: "#ffffff",
};

/**
 * The theme with the page's terminal colour as its background. A see-through
 * background would do on a see-through window, but the WebGL renderer paints
 * the cells of dim, italic and underlined text on rectangles of the background
 * colour at full opacity: a transparent one comes out black.
 */
export function themeNow(): ITheme {
  const background = getComputedStyle(document.documentElement).getPropertyValue("--color-term").trim();
  return background ? { ...THEME, background } : THEME;
}

const entries = new Map<string, TermEntry>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();
let fontSize = 12.5;
let installed = false;

const ignore = () => {};

const PLAIN_FONT = '"JetBrains Mono Variable", "SF Mono", Menlo, monospace';

/** The page's monospace stack (with the fallbacks it ships), else the plain one. */
function terminalFont(): string {
  const stack = getComputedStyle(document.documentElement).getPropertyValue("--font-mono").trim();
  return stack || PLAIN_FONT;
}
/** Written into a terminal whose output this page skipped while it was behind. */
const SKIPPED = `\x1b\\\x1b[0m\r\n\x1b[2m${SKIPPED_NOTE}\x1b[0m\r\n`;

/** The shared font size for a text scale: 12.5 px times the scale, to the nearest half pixel. */
export function fontSizeFor(scale: number): number {
  return Math.round(12.5 * scale * 2) / 2;
}

export function entryFor(key: string): TermEntry | undefined {
  return entries.get(key);
}

function visible(el: HTMLElement): boolean {
  return el.isConnected && el.offsetParent !== null && el.offsetWidth > 0 && el.offsetHeight > 0;
}

function isWebLink(url: string): boolean {
  return /^https?:\/\//i.test(url);
}

// A focused terminal's cursor blinks by a CSS animation on its cell, and the
// renderer draws that cell anew whenever output moves the cursor: each new cell
// starts the animation again, and a starting animation asks the page for a
// frame, so a flood would have the whole screen drawn every frame instead of
// parsed. While output flows the cursor stays lit (as it does while the user
// types); it blinks again once the output has been quiet a moment.
const QUIET_MS = 500;

function markFlowing(e: TermEntry): void {
  e.lastOutput = performance.now();
  if (e.el.dataset.outputFlowing !== undefined) return;
  e.el.dataset.outputFlowing = "";
  const quiet = () => {
    const left = e.lastOutput + QUIET_MS - performance.now();
    if (left > 0) setTimeout(quiet, left);
    else delete e.el.dataset.outputFlowing;
  };
  setTimeout(quiet, QUIET_MS);
}

/** Listeners shared by every terminal of the page, installed with the first view. */
export function installListeners(): void {
  if (installed) return;
  installed = true;
  listen("pty://data", (p) => {
    const e = entries.get(p.key);
    if (!e || e.away) return;
    const data = typeof p.data === "string" ? p.data : "";
    if (!e.left && !p.key.startsWith("trust:") && e.detect.feed(data)) {
      e.left = true;
      e.exited = true;
      invoke("pty_kill", { key: p.key }).catch(ignore);
      e.onLeft?.();
      return;
    }
    if (e.left) return;
    markFlowing(e);
    e.output.push(data);
  });
  // Output streamed from the core waits there while a terminal here has two
  // full writes queued, so none of it is lost to the queue's bound.
  gateStreamedOutput(() => {
    for (const e of entries.values()) {
      const wait = e.output.whenBelow(2 * WRITE_MAX);
      if (wait) return wait;
    }
    return undefined;
  });
  listen("pty://exit", (p) => {
    const e = entries.get(p.key);
    if (!e) return;
    e.exited = true;
    invoke("pty_kill", { key: p.key }).catch(ignore);
    e.onExit?.();
  });
  // The desktop host hands over the paths of files dropped on the page; the
  // terminal under the drop's point pastes them.
  listen("host:drop", (p) => {
    const view = document.elementFromPoint(p.x, p.y)?.closest<HTMLElement>("[data-terminal]");
    const key = view?.dataset.terminal;
    if (key && Array.isArray(p.paths)) pasteDropped(key, p.paths);
  });
  // The terminal colour follows the light or dark scheme.
  if (typeof matchMedia === "function")
    matchMedia("(prefers-color-scheme: dark)").addEventListener("change", () => {
      const theme = themeNow();
      for (const e of entries.values()) e.term.options.theme = theme;
    });
  // The page fell behind and output was skipped: say so, and have each program
  // draw its screen again.
  listen("host:resync", () => {
    for (const [key, e] of entries) {
      if (e.exited || e.left) continue;
      e.output.push(SKIPPED);
      fitSoon(key);
    }
  });
  window.addEventListener("focus", () => {
    for (const [key, e] of entries) if (visible(e.el)) fitSoon(key);
  });
}

async function paste(key: string, e: TermEntry, ev: ClipboardEvent): Promise<void> {
  const text = ev.clipboardData?.getData("text/plain") ?? "";
  let kind: string;
  let paths: string[] = [];
  try {
    const answer = await invoke("clipboard_read");
    kind = answer.kind;
    paths = answer.paths ?? [];
  } catch {
    kind = text ? "text" : "empty";
  }
  if (kind === "files") {
    const typed = pastePaths(paths);
    if (typed) e.term.paste(typed);
  } else if (kind === "image") invoke("pty_write", { key, data: "" }).catch(ignore);
  else if (kind === "text" && text) e.term.paste(text);
}

/** Pastes dropped files' paths (or names) into a terminal whose run goes on, and focuses it. */
export function pasteDropped(key: string, paths: readonly string[]): boolean {
  const e = entries.get(key);
  const typed = pastePaths(paths.filter((p) => typeof p === "string" && p));
  if (!e || e.exited || !typed) return false;
  e.term.paste(typed);
  focusTerminal(key);
  return true;
}

function createEntry(key: string): TermEntry {
  const el = document.createElement("div");
  el.style.height = "100%";
  el.style.position = "relative";
  const term = new Terminal({
    fontFamily: terminalFont(),
    fontSize,
    lineHeight: 1.25,
    cursorBlink: true,
    cursorStyle: "bar",
    allowTransparency: true,
    macOptionIsMeta: true,
    scrollback: 8000,
    theme: themeNow(),
    allowProposedApi: true,
    linkHandler: { activate: (_e, url) => isWebLink(url) && openLink(url), allowNonHttpProtocols: false },
  });
  const fit = new FitAddon();
  const search = new SearchAddon();
  term.loadAddon(fit);
  term.loadAddon(search);
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  term.open(el);
  installLinkLayer(term);
  const entry: TermEntry = {
    term,
    fit,
    search,
    output: createOutputQueue((data, parsed) => term.write(data, parsed)),
    el,
    spawned: false,
    exited: false,
    left: false,
    detect: createLeaveDetector(),
    away: false,
    typed: false,
    gpu: false,
    lastOutput: 0,
  };
  term.onData((data) => {
    entry.typed = true;
    void invoke("pty_write", { key, data }).catch(ignore);
  });
  term.attachCustomKeyEventHandler((ev) => {
    if (ev.type !== "keydown") return true;
    const ch = optionCharacter(ev);
    if (ch === null) return true;
    invoke("pty_write", { key, data: ch }).catch(ignore);
    ev.preventDefault();
    return false;
  });
  term.onResize(({ cols, rows }) => void invoke("pty_resize", { key, cols, rows }).catch(ignore));
  el.addEventListener(
    "paste",
    (ev) => {
      ev.preventDefault();
      ev.stopPropagation();
      void paste(key, entry, ev);
    },
    true,
  );
  entries.set(key, entry);
  return entry;
}

export function getOrCreateEntry(key: string): TermEntry {
  return entries.get(key) ?? createEntry(key);
}

/** Loads the WebGL renderer once; where WebGL is missing or drawn without a GPU
 * the DOM renderer stays. */
export async function tryGpu(e: TermEntry): Promise<void> {
  if (e.gpu) return;
  e.gpu = true;
  if (!hasGpuWebgl()) return;
  try {
    const { WebglAddon } = await import("@xterm/addon-webgl");
    const gl = new WebglAddon();
    gl.onContextLoss(() => gl.dispose());
    e.term.loadAddon(gl);
  } catch {
    // No WebGL here: the default renderer goes on.
  }
}

export interface RunProps {
  argv: string[];
  cwd: string;
  env?: [string, string][];
  instance?: number;
}

/** Starts a run of the key in the core; a failure is written into the terminal in red. */
export async function startRun(key: string, props: RunProps): Promise<void> {
  const e = entries.get(key);
  if (!e) return;
  e.spawned = true;
  e.instance = props.instance;
  e.exited = false;
  e.left = false;
  e.typed = false;
  e.detect = createLeaveDetector();
  try {
    await invoke("pty_open", {
      key,
      argv: props.argv,
      cwd: props.cwd,
      cols: e.term.cols,
      rows: e.term.rows,
      env: props.env ?? null,
    });
    fitSoon(key, 1200, true);
    setTimeout(() => fitSoon(key, 1200, true), 4000);
  } catch (err) {
    e.output.push(`\r\n\x1b[31m${String(err)}\x1b[0m`);
    // Nothing runs: a new process of the agent (a closed one resumed) is attached to by itself.
    e.exited = true;
    e.onExit?.();
  }
}

/** Debounced refit; an unchanged size gets a redraw nudge (one column less, then the real size),
 *  unless it only settles a fresh run the user already types into. */
export function fitSoon(key: string, delay = 140, settling = false): void {
  clearTimeout(timers.get(key));
  timers.set(
    key,
    setTimeout(() => {
      timers.delete(key);
      const e = entries.get(key);
      if (!e || e.exited || !e.spawned || !visible(e.el)) return;
      const { cols, rows } = e.term;
      try {
        e.fit.fit();
      } catch {
        return;
      }
      if (e.term.cols === cols && e.term.rows === rows && !(settling && e.typed))
        void nudge(key, cols, rows).catch(ignore);
      e.term.refresh(0, e.term.rows - 1);
    }, delay),
  );
}

// The program is asked to draw its screen again by a size change it cannot
// ignore. Everything it writes meanwhile is written: the frame it draws one
// column narrow is drawn over by the next one, while output dropped here would
// be lost for good.
async function nudge(key: string, cols: number, rows: number): Promise<void> {
  try {
    await invoke("pty_resize", { key, cols: Math.max(2, cols - 1), rows });
    await new Promise((r) => setTimeout(r, 150));
  } finally {
    await invoke("pty_resize", { key, cols, rows }).catch(ignore);
  }
}

export function focusTerminal(key: string): void {
  requestAnimationFrame(() => requestAnimationFrame(() => entries.get(key)?.term.focus()));
}

export function writeToTerminal(key: string, text: string): boolean {
  if (!entries.has(key)) return false;
  invoke("pty_write", { key, data: text }).catch(ignore);
  focusTerminal(key);
  return true;
}

export function setTerminalAway(key: string, away: boolean): void {
  const e = entries.get(key);
  if (!e || e.away === away) return;
  e.away = away;
  if (!away) fitSoon(key);
}

export function disposeTerminal(key: string): void {
  invoke("pty_kill", { key }).catch(ignore);
  const e = entries.get(key);
  if (!e) return;
  entries.delete(key);
  clearTimeout(timers.get(key));
  e.output.close();
  e.term.dispose();
  e.el.remove();
}

export function setTerminalScale(scale: number): void {
  const next = fontSizeFor(scale);
  if (next === fontSize) return;
  fontSize = next;
  for (const [key, e] of entries) {
    e.term.options.fontSize = next;
    fitSoon(key, 60);
  }
}

export interface TerminalSnapshot {
  rows: number;
  cols: number;
  nonEmptyRows: number;
  chars: number;
  sample: string;
}

export function terminalSnapshot(key: string): TerminalSnapshot | null {
  const e = entries.get(key);
  if (!e) return null;
  const buf = e.term.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < e.term.rows; i++) {
    const text = buf.getLine(buf.viewportY + i)?.translateToString(true) ?? "";
    if (text.trim()) lines.push(text);
  }
  return {
    rows: e.term.rows,
    cols: e.term.cols,
    nonEmptyRows: lines.length,
    chars: lines.reduce((n, l) => n + l.replace(/\s/g, "").length, 0),
    sample: lines.slice(0, 3).join(" | ").slice(0, 160),
  };
}
