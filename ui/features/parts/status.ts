// The status vocabulary and small rules many views share.
import type { AgentStatus, SessionRecord } from "../../shell/types";

/** What the host rules read of an agent row. */
export interface HostedRow {
  unplugged?: { via: string };
  session?: SessionRecord;
  cli?: { kind?: string };
}

export const STATUS_LABELS: Record<AgentStatus, string> = {
  working: "Working",
  waiting: "Needs you",
  idle: "Idle",
  starting: "Starting",
  ended: "Ended",
};

export const STATUS_HINTS: Record<AgentStatus, string> = {
  working: "Working on a turn",
  waiting: "Needs you: a permission or an answer",
  idle: "Idle, waiting for a prompt",
  starting: "Starting",
  ended: "Ended: resumable with claude --resume",
};

const EDITORS = ["VS Code", "Cursor", "Windsurf", "Zed", "JetBrains"];

/** The session runs in an editor's own Claude Code panel (not its built-in terminal). */
export function isEditorHost(r: HostedRow): boolean {
  const host = r.session?.host;
  return !!host?.app && EDITORS.includes(host.app) && host.kind !== "terminal";
}

/** Where a session outside Korvane runs: the program that hosts it, if known. */
export function hostPlace(r: HostedRow): string | undefined {
  if (r.unplugged) return r.unplugged.via;
  const host = r.session?.host;
  if (host?.app) return host.kind === "terminal" && EDITORS.includes(host.app) ? `${host.app} terminal` : host.app;
  return r.cli?.kind === "interactive" ? "Terminal" : undefined;
}

export function hasCommand(record: SessionRecord | undefined, name: string): boolean {
  return !record?.commands || record.commands.includes(name);
}

export function usageCommand(record: SessionRecord | undefined): string | undefined {
  if (hasCommand(record, "usage")) return "/usage";
  if (hasCommand(record, "cost")) return "/cost";
  return undefined;
}

export type RemoteState =
  { kind: "hidden" } | { kind: "connected"; clients: number } | { kind: "on" } | { kind: "off" };

export function remoteState(record: SessionRecord | undefined): RemoteState {
  if (!record?.commands?.includes("remote-control")) return { kind: "hidden" };
  const remote = (record.remote ?? {}) as { clients?: number; enabled?: boolean };
  if ((remote.clients ?? 0) > 0) return { kind: "connected", clients: remote.clients! };
  return { kind: remote.enabled ? "on" : "off" };
}
