// The status vocabulary and small rules many views share.
import type { AgentStatus, SessionRecord } from "../../shell/types";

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

export const HOST_LABELS = {
  korvane: { label: "In Korvane", hint: "Keeps running when you close Korvane" },
  terminal: { label: "In Terminal", hint: "Running in a terminal window — bring it into Korvane to work on it here" },
};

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
