// The Up next block's model: which texts a session can run from the queue, and
// the state each pending item shows.
import { waitLabel, type LabelAgent } from "./labels";
import { hasTimeTrigger, isDue, runNowPending, type QueueItem } from "./rules";

export interface QueueCommand {
  name: string;
  kind?: string;
  description?: string;
}

/** Commands that open a screen, so they cannot run unattended. */
export const SCREEN_COMMANDS = [
  "model",
  "config",
  "usage",
  "cost",
  "status",
  "resume",
  "exit",
  "stop",
  "help",
  "permissions",
  "mcp",
  "plugin",
  "agents",
  "memory",
  "theme",
  "login",
  "logout",
  "hooks",
  "tasks",
  "skills",
  "rewind",
  "export",
  "ide",
  "keybindings",
  "statusline",
  "tui",
  "effort",
  "output-style",
  "remote-control",
  "add-dir",
  "doctor",
  "fast",
  "focus",
  "background",
  "desktop",
  "teleport",
  "branch",
  "fork",
  "btw",
  "cd",
  "privacy-settings",
  "sandbox",
  "plan",
  "workflows",
  "artifacts",
  "upgrade",
  "feedback",
  "bug",
];

export type Classified =
  | { kind: "prompt" }
  | { kind: "command"; command: QueueCommand; name: string; args: string }
  | { kind: "rejected"; reason: string; name: string };

export function parseCommand(text: string): { name: string; args: string } | null {
  const m = /^\/([^\s/]\S*)(?:\s+([\s\S]*))?$/.exec(text.trim());
  return m ? { name: m[1], args: (m[2] ?? "").trim() } : null;
}

export function classifyPrompt(text: string, commands: readonly QueueCommand[] | undefined): Classified {
  const t = text.trim();
  if (!t.startsWith("/")) return { kind: "prompt" };
  const parsed = parseCommand(t);
  if (!parsed)
    return { kind: "rejected", name: "", reason: "A prompt cannot start with “/” unless it is a slash command." };
  const { name, args } = parsed;
  if (!commands)
    return {
      kind: "rejected",
      name,
      reason: "This session’s Korvane mod is too old for slash commands: run /reload-plugins in it first.",
    };
  // Checked before the session's own list, which names these too: sent unattended,
  // the session would sit in the screen until someone pressed Escape there.
  if (SCREEN_COMMANDS.includes(name))
    return {
      kind: "rejected",
      name,
      reason: `/${name} opens a screen that needs you there, so it cannot run from Up next.`,
    };
  const command = commands.find((c) => c.name === name);
  if (command) return { kind: "command", command, name, args };
  return { kind: "rejected", name, reason: `/${name} is not a command Up next can run in this session.` };
}

export function suggestCommands(commands: readonly QueueCommand[] | undefined, text: string): QueueCommand[] {
  if (!commands?.length || !text.startsWith("/") || /\s/.test(text)) return [];
  const q = text.slice(1).toLowerCase();
  const runnable = commands.filter((c) => !SCREEN_COMMANDS.includes(c.name));
  const starts = runnable.filter((c) => c.name.toLowerCase().startsWith(q));
  const inside = runnable.filter((c) => !c.name.toLowerCase().startsWith(q) && c.name.toLowerCase().includes(q));
  return [...starts, ...inside].slice(0, 8);
}

export interface ItemState {
  kind: "queued" | "next" | "waiting";
  label: string;
}

/** The state of every pending item: paused, held, the head of the queue, or behind it. */
export function itemStates(
  pending: readonly QueueItem[],
  queuePaused: boolean,
  agent: LabelAgent | undefined,
  agents: readonly LabelAgent[],
  sent: readonly unknown[],
  now: number,
): Map<string, ItemState> {
  const out = new Map<string, ItemState>();
  const order = [...pending.filter((i) => runNowPending(i, sent)), ...pending.filter((i) => !runNowPending(i, sent))];
  let first = false;
  for (const item of order) {
    const runNow = runNowPending(item, sent);
    if (item.paused) {
      out.set(item.id, { kind: "queued", label: "paused" });
      continue;
    }
    if (!runNow && hasTimeTrigger(item) && !isDue(item, sent, now)) {
      out.set(item.id, { kind: "waiting", label: "" });
      continue;
    }
    const w = runNow ? undefined : waitLabel(item.after, agents);
    if (w) {
      out.set(item.id, { kind: "waiting", label: `waiting for ${w}` });
      continue;
    }
    if (first) {
      out.set(item.id, { kind: "queued", label: "" });
      continue;
    }
    first = true;
    if (queuePaused) out.set(item.id, { kind: "queued", label: "paused" });
    else if (agent?.status === "working") out.set(item.id, { kind: "next", label: "waiting for turn to finish" });
    else if (agent?.status === "ended")
      out.set(item.id, {
        kind: "queued",
        label: hasTimeTrigger(item) || runNow ? "Korvane resumes the session to run it" : "session not running",
      });
    else out.set(item.id, { kind: "next", label: runNow ? "running now" : "next" });
  }
  return out;
}
