// What the user can do to an agent, and what the page says when it is done.

/** One word of a shell command line, quoted only when it must be. */
export function shellWord(text: string): string {
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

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

export function isTrustError(text: string): boolean {
  return /workspace not trusted/i.test(text);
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
