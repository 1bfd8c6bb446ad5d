// What the user can do to an agent, and what the page says when it is done.

export const CLOSED_KEY = "korvane.closedByHand";
const CLOSED_MAX = 200;

export function closedByHand(storage: Storage | undefined = globalThis.localStorage): string[] {
  try {
    const v: unknown = JSON.parse(storage?.getItem(CLOSED_KEY) ?? "[]");
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

export function markClosedByHand(id: string, closed: boolean, storage = globalThis.localStorage): void {
  const list = closedByHand(storage).filter((x) => x !== id);
  if (closed) list.push(id);
  try {
    storage?.setItem(CLOSED_KEY, JSON.stringify(list.slice(-CLOSED_MAX)));
  } catch {
    // a full or missing storage only loses the mark
  }
}

/** The folder a trust error names, else the folder the action was about. */
export function trustFolder(text: string, fallback: string): string {
  const start = text.indexOf("`claude` in ");
  if (start < 0) return fallback;
  const rest = text.slice(start + "`claude` in ".length);
  const end = rest.indexOf(" once");
  return end < 0 ? fallback : rest.slice(0, end);
}

export const closeNotice = (name: string, answer: string) =>
  answer === "requested"
    ? `${name} closes after its current turn. Nothing is lost; resume it later.`
    : `${name} closed. Nothing is lost; resume it later.`;

export const forceNotice = (name: string, answer: string) =>
  answer === "killed" ? `${name} did not stop on its own and was killed.` : `${name} was stopped.`;

export function removeNotice(name: string, id: string, files: readonly unknown[]): string {
  const count = files.length ? ` (${files.length === 1 ? "1 file" : `${files.length} files`})` : "";
  return `Removed ${name} from Korvane${count}. The conversation stays available with claude --resume ${id.slice(0, 8)}.`;
}

export const clearedNotice = (n: number) => `Cleared ${n} ended session${n === 1 ? "" : "s"}.`;

export interface ActionAgent {
  id: string;
  live: boolean;
  ended: boolean;
  canRename: boolean;
  update?: { to: string };
  codex?: { running: boolean };
}

export interface ActionItem {
  id: string;
  label: string;
  shortcut?: string;
  danger?: boolean;
  disabledReason?: string;
}

/** The pane menu's items, in order, with why each disabled one is. */
export function agentActionItems(a: ActionAgent): ActionItem[] {
  if (a.codex)
    return [
      { id: "float", label: "Open in New Window" },
      { id: "close", label: "Stop", disabledReason: a.codex.running ? undefined : "Not running." },
      { id: "remove", label: "Remove from List" },
    ];
  const notRunning = a.live ? undefined : "Not running.";
  const blocked = a.live && !a.ended && !a.canRename;
  const items: (ActionItem | false)[] = [
    !!a.update && { id: "restart", label: `Restart to Update (${a.update.to})` },
    { id: "float", label: "Open in New Window" },
    { id: "close", label: "Close", shortcut: "Ctrl+Shift+W", disabledReason: notRunning },
    { id: "force", label: "Force Quit…", danger: true, disabledReason: notRunning },
    (a.canRename || blocked) && {
      id: "rename",
      label: "Rename…",
      disabledReason: blocked ? "Run /reload-plugins in this session first." : undefined,
    },
    { id: "resume", label: "Resume in Korvane", disabledReason: a.live ? "It is already running." : undefined },
    {
      id: "resume-elsewhere",
      label: "Resume in Another Folder…",
      disabledReason: a.live ? "Close it first." : undefined,
    },
    a.live ? { id: "close-remove", label: "Close and Remove" } : { id: "remove", label: "Remove from List" },
  ];
  return items.filter((x): x is ActionItem => !!x);
}

export const DESCRIPTIONS: Record<string, string> = {
  close: "Ends the session after the current turn. Nothing is lost; resume it later.",
  force: "Stops it immediately, even mid-turn. Use when it's stuck; the current turn is cut short.",
  resume: "Reopens a closed session here, same conversation.",
  "resume-elsewhere": "Reopens a closed session in a folder you choose, same conversation. Its memory goes with it.",
  rename: "Gives the session a new name (runs /rename in it).",
  remove: "Hides it from Korvane. The conversation stays available with claude --resume.",
  "close-remove": "Closes the session after the current turn, then hides it from Korvane.",
  float: "Shows it in a window of its own, to carry to another desktop. Same session.",
  restart:
    "Restarts it on the installed Claude Code after the current turn. Same conversation; background shells keep running.",
};

export const CODEX_DESCRIPTIONS: Record<string, string> = {
  float: DESCRIPTIONS.float,
  close: "Ends Codex in its terminal. Its conversation stays: opening the terminal again resumes it.",
  remove: "Stops it and hides it from Korvane. The conversation stays in Codex (codex resume).",
};

/** The row as the actions read it. */
export interface ActionRow {
  id: string;
  name: string;
  cwd: string;
  status: string;
  cli?: { name?: string; kind?: string } | null;
  session?: {
    name?: string;
    commands?: string[];
    hasTranscript?: boolean;
    host?: { app?: string; kind?: string };
  } | null;
  update?: { to: string };
  codex?: { running: boolean };
  attachable?: boolean;
  unplugged?: { via: string };
}

export function actionAgent(r: ActionRow): ActionAgent {
  const live = !!r.cli;
  return {
    id: r.id,
    live,
    ended: r.status === "ended",
    canRename: live && !!r.session?.commands?.includes("rename"),
    ...(r.update ? { update: r.update } : {}),
    ...(r.codex ? { codex: r.codex } : {}),
  };
}

/** The name the core knows the session by: its CLI name, its record's, else the row's. */
export const knownName = (r: ActionRow) => r.cli?.name || r.session?.name || r.name;

/** A typed name with its runs of white space made one blank. */
export const cleanName = (text: string) => text.replace(/\s+/g, " ").trim();

export const RENAME_WAIT_MS = 10_000;

export interface PendingRename {
  name: string;
  old: string;
  at: number;
}

/** "done" once the CLI shows the new name; "failed" after 10 s or when the session stopped. */
export function renameOutcome(p: PendingRename, row: ActionRow | undefined, now: number): "done" | "failed" | "wait" {
  if (row?.cli?.name === p.name) return "done";
  if (now - p.at > RENAME_WAIT_MS || (row && !row.cli)) return "failed";
  return "wait";
}

const TERMINAL_HOSTS = ["VS Code", "Cursor", "Windsurf", "Zed", "JetBrains"];

export interface EndedFacts {
  elsewhere: boolean;
  inEditor: boolean;
  host: string;
  resumable: boolean;
}

/** Where a session that is not attached here runs, and whether it can be resumed. */
export function endedFacts(r: ActionRow, hasHandoff: boolean): EndedFacts {
  const live = !!r.cli;
  const elsewhere = live && !r.attachable && !r.unplugged && r.status !== "ended";
  const inEditor = elsewhere && r.session?.host?.kind === "extension";
  const h = r.session?.host;
  const host =
    r.unplugged?.via ??
    (h?.app
      ? h.kind === "terminal" && TERMINAL_HOSTS.includes(h.app)
        ? `${h.app} terminal`
        : h.app
      : r.cli?.kind === "interactive"
        ? "Terminal"
        : "a terminal window");
  const resumable =
    !elsewhere && !inEditor && !live && !r.unplugged && !hasHandoff && r.session?.hasTranscript !== false;
  return { elsewhere, inEditor, host, resumable };
}
