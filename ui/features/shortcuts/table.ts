// The one table of keyboard shortcuts. The primary modifier is Ctrl+Shift, as in
// Linux terminals, so plain Ctrl keys stay with the terminals. A browser keeps
// some keys for itself (Ctrl+N, T, W and their Shift forms, Ctrl+Tab, Ctrl+Q):
// in the browser host those shortcuts have a binding the page can receive.
import { transportKind } from "../../shell/bridge";

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export interface Binding {
  keys: string[][];
  match?: (e: KeyLike) => boolean;
}

export interface ShortcutItem extends Binding {
  id: string;
  description: string;
  /** The binding in a browser tab, where the browser takes the desktop's keys. */
  browser?: Binding;
  /** Only in this host (the desktop's menu bar answers the key there itself). */
  only?: KeyHost;
}

export type KeyHost = "desktop" | "browser";

/** The host whose keys apply in this page. */
export const keyHost = (): KeyHost => (transportKind() === "socket" ? "browser" : "desktop");

export interface ShortcutGroup {
  title: string;
  items: ShortcutItem[];
}

const P = ["Ctrl", "Shift"];
const primary = (e: KeyLike) => e.ctrlKey && e.shiftKey && !e.metaKey;
const bare = (e: KeyLike) => primary(e) && !e.altKey;
const key = (e: KeyLike, ...k: string[]) => k.includes(e.key.toLowerCase());
const B = ["Alt", "Shift"];
// Alt+Shift and a letter: no browser and no terminal program claims it.
const altShift = (e: KeyLike, code: string) => e.altKey && e.shiftKey && !e.ctrlKey && !e.metaKey && e.code === code;

export const SHORTCUTS: ShortcutGroup[] = [
  {
    title: "Agents",
    items: [
      {
        id: "agent-n",
        keys: [[...P, "1"], ["…"], [...P, "9"]],
        description: "Go to the agent with that number in the sidebar",
        // With Shift held the character is a symbol: the digit comes from the key's place.
        match: (e) => bare(e) && /^Digit[1-9]$/.test(e.code),
      },
      {
        id: "agent-prev",
        keys: [
          ["Alt", "↑"],
          [...P, "Alt", "↑"],
        ],
        description: "Previous agent (Ctrl+Shift+Alt+↑ inside the terminal)",
        match: (e) => e.altKey && e.code === "ArrowUp" && e.ctrlKey === e.shiftKey,
      },
      {
        id: "agent-next",
        keys: [
          ["Alt", "↓"],
          [...P, "Alt", "↓"],
        ],
        description: "Next agent (Ctrl+Shift+Alt+↓ inside the terminal)",
        match: (e) => e.altKey && e.code === "ArrowDown" && e.ctrlKey === e.shiftKey,
      },
      {
        id: "needs-prev",
        keys: [["Shift", "Alt", "↑"]],
        description: "Previous agent that needs you",
        match: (e) => e.altKey && e.shiftKey && !e.ctrlKey && e.code === "ArrowUp",
      },
      {
        id: "needs-next",
        keys: [["Shift", "Alt", "↓"]],
        description: "Next agent that needs you: waiting first, then new artifacts",
        match: (e) => e.altKey && e.shiftKey && !e.ctrlKey && e.code === "ArrowDown",
      },
      {
        id: "new-agent",
        keys: [[...P, "N"]],
        description: "Start a new agent",
        match: (e) => bare(e) && key(e, "n"),
        browser: { keys: [[...B, "N"]], match: (e) => altShift(e, "KeyN") || (bare(e) && key(e, "n")) },
      },
      {
        id: "close-agent",
        keys: [[...P, "W"]],
        description: "Close the selected agent (it can be resumed later)",
        match: (e) => bare(e) && key(e, "w"),
        browser: { keys: [[...B, "W"]], match: (e) => altShift(e, "KeyW") || (bare(e) && key(e, "w")) },
      },
    ],
  },
  {
    title: "Views",
    items: [
      {
        id: "search",
        keys: [[...P, "K"]],
        description: "Search agents, prompts, artifacts and Up next",
        match: (e) => bare(e) && e.code === "KeyK",
      },
      {
        id: "view-agents",
        keys: [[...P, "E"]],
        description: "Agents map: every agent and how they relate",
        match: (e) => bare(e) && e.code === "KeyE",
      },
      {
        id: "view-costs",
        keys: [[...P, "U"]],
        description: "Costs and plan usage",
        match: (e) => bare(e) && key(e, "u"),
      },
      { id: "view-artifacts", keys: [[...P, "G"]], description: "All artifacts", match: (e) => bare(e) && key(e, "g") },
      {
        id: "view-queue",
        keys: [[...P, "J"]],
        description: "Up next: every queued and scheduled prompt, across agents",
        match: (e) => bare(e) && e.code === "KeyJ",
      },
    ],
  },
  {
    title: "Agent tabs",
    items: (
      [
        ["tab-terminal", "Terminal"],
        ["tab-conversation", "Conversation"],
        ["tab-artifacts", "Artifacts"],
        ["tab-changes", "Changes (the agent's diff)"],
        ["tab-run", "Run (the worktree's scripts)"],
      ] as const
    ).map(([id, description], i) => ({
      id,
      keys: [["Ctrl", String(i + 1)]],
      description,
      match: (e: KeyLike) => e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey && e.code === `Digit${i + 1}`,
    })),
  },
  {
    title: "Panels",
    items: [
      {
        id: "toggle-sidebar",
        keys: [
          [...P, "0"],
          [...P, "S"],
        ],
        description: "Show or hide the sidebar",
        match: (e) => bare(e) && (e.code === "Digit0" || e.code === "KeyS"),
      },
      {
        id: "toggle-inspector",
        keys: [[...P, "Alt", "0"]],
        description: "Show or hide the inspector (right column)",
        match: (e) => primary(e) && e.altKey && e.code === "Digit0",
      },
      {
        id: "focus-mode",
        keys: [[...P, "F"]],
        description: "Focus mode: hide both panels; again to bring them back",
        match: (e) => bare(e) && e.code === "KeyF",
      },
      {
        id: "split-toggle",
        keys: [[...P, "\\"]],
        description: "Split the chat into panes, or back to one agent (pick the layout in the header)",
        match: (e) => bare(e) && e.code === "Backslash",
      },
      {
        id: "text-bigger",
        keys: [[...P, "+"]],
        description: "Bigger text in the terminal, conversation and artifacts",
        match: (e) => bare(e) && (key(e, "+", "=") || e.code === "Equal"),
      },
      {
        id: "text-smaller",
        keys: [[...P, "−"]],
        description: "Smaller text",
        match: (e) => bare(e) && (key(e, "-", "_") || e.code === "Minus"),
      },
      {
        id: "shortcuts",
        keys: [[...P, "/"]],
        description: "This list",
        match: (e) => bare(e) && (key(e, "/", "?") || e.code === "Slash"),
      },
    ],
  },
  {
    title: "Windows",
    items: [
      {
        id: "new-window",
        keys: [[...P, "Alt", "N"]],
        description: "New window with a grid (a new tab in a browser)",
        only: "browser",
        match: (e) => primary(e) && e.altKey && e.code === "KeyN",
      },
      {
        id: "full-screen",
        keys: [["F11"]],
        description:
          "Full screen; while it lasts the browser's own keys (Ctrl+W, Ctrl+N, Ctrl+T…) reach Korvane and its terminals",
        only: "browser",
        match: (e) => e.key === "F11" && !e.ctrlKey && !e.altKey && !e.metaKey,
      },
    ],
  },
  {
    title: "Terminal",
    items: [
      {
        id: "term-option",
        keys: [
          ["Alt", "2"],
          ["Alt", "3"],
          ["Alt", "1"],
        ],
        description:
          "Typed as the symbol your keyboard composes (@, #, |, [ ] { } € …); Alt+←/→ and Alt+B/F still move by word",
      },
      { id: "term-redraw", keys: [["Ctrl", "L"]], description: "Ask Claude Code to redraw its screen" },
    ],
  },
];

export type ShortcutId = string;

/** The table as one host sees it: its own bindings, without the other host's items. */
export function shortcutGroups(host: KeyHost = keyHost()): ShortcutGroup[] {
  return SHORTCUTS.map((g) => ({
    title: g.title,
    items: g.items
      .filter((item) => !item.only || item.only === host)
      .map((item) => (host === "browser" && item.browser ? { ...item, ...item.browser } : item)),
  })).filter((g) => g.items.length > 0);
}

export function shortcutFor(e: KeyLike, host: KeyHost = keyHost()): ShortcutId | undefined {
  for (const g of shortcutGroups(host)) for (const item of g.items) if (item.match?.(e)) return item.id;
  return undefined;
}

/** The keys of a shortcut in this host, as hints show them ("Alt+Shift+N"). */
export function keysText(id: ShortcutId, host: KeyHost = keyHost()): string {
  for (const g of shortcutGroups(host)) for (const item of g.items) if (item.id === id) return item.keys[0].join("+");
  return "";
}

/** The key text shown for a primary-modifier shortcut ("Ctrl+Shift+K"). */
export const primaryKeys = (k: string) => `Ctrl+Shift+${k}`;

const ARROWS = new Set(["agent-prev", "agent-next", "needs-prev", "needs-next"]);
export const isArrowShortcut = (id: string) => ARROWS.has(id);

/** An arrow shortcut without the primary modifier leaves terminals and text fields alone. */
export function leaveToField(id: string, e: KeyLike, target: EventTarget | null): boolean {
  if (!ARROWS.has(id) || primary(e)) return false;
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== "function") return false;
  return !!el.closest("input, textarea, [contenteditable=''], [contenteditable='true'], .xterm");
}
