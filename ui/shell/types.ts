// Records the core hands to the page. The records the core builds itself come
// with the command types, generated from its declarations (contract.gen.ts);
// the others are what the page's intake (features/agents/intake.ts) keeps of
// records other programs wrote: only the fields the page reads are typed.
export type {
  CliAgent,
  CodexStatus,
  DiscoveredSession,
  Discovery,
  MenuSpec,
  SettingsPatch,
  StarEvent,
  StartFrom,
  WindowInfo,
} from "./contract.gen";

export type AgentStatus = "waiting" | "working" | "starting" | "idle" | "ended";

export interface RateLimit {
  kind: string;
  percentUsed?: number;
  resetsAt?: number;
  [extra: string]: unknown;
}

export interface WaitingState {
  reason?: string;
  detail?: string;
  since?: number;
}

export interface TurnRecord {
  startedAt?: number;
  endedAt?: number;
  percent?: number;
  step?: string;
  prompt?: string;
  [extra: string]: unknown;
}

export interface ActivityEntry {
  kind?: string;
  at?: number;
  text?: string;
  [extra: string]: unknown;
}

export interface SessionRecord {
  v?: number;
  sessionId: string;
  cwd: string;
  project?: string;
  name?: string;
  status?: string;
  startedAt?: number;
  updatedAt?: number;
  hasTranscript?: boolean;
  supersededBy?: string;
  rateLimits?: RateLimit[];
  waiting?: WaitingState;
  lastTurn?: TurnRecord;
  turn?: TurnRecord;
  context?: { percent?: number; usablePercent?: number; [extra: string]: unknown };
  branch?: string;
  dirty?: number;
  repo?: { root?: string; [extra: string]: unknown };
  lastTool?: { at?: number; [extra: string]: unknown };
  activity?: ActivityEntry[];
  lastReply?: string;
  commands?: string[];
  host?: { app?: string; kind?: string };
  [extra: string]: unknown;
}

/** One progress report of a turn or a sub-agent. */
export interface ProgressReport {
  percent: number;
  at: number;
  step?: string;
}

/** One sub-agent of a session record. */
export interface Subagent {
  id: string;
  type?: string;
  description?: string;
  status?: string;
  startedAt?: number;
  endedAt?: number;
  progress?: ProgressReport[];
  [extra: string]: unknown;
}

export interface QueueItem {
  id: string;
  text: string;
  [extra: string]: unknown;
}

export interface QueueEntry {
  queue?: { items?: QueueItem[]; [extra: string]: unknown } | null;
  /** The parsed sent log, `{v, sent: [...]}`: read its entries with `sentEntries`. */
  sent?: unknown;
  [extra: string]: unknown;
}

export interface ArtifactRecord {
  sessionId: string;
  id: string;
  title?: string;
  kind?: string;
  version?: number;
  updatedAt?: number;
  project?: string;
  [extra: string]: unknown;
}

export interface AgentRequest {
  action?: string;
  servedAt?: number;
  waiting?: string;
  [extra: string]: unknown;
}

export interface Snapshot {
  sessions: SessionRecord[];
  queues?: Record<string, QueueEntry>;
  artifacts?: ArtifactRecord[];
  requests?: Record<string, AgentRequest>;
}

export interface Delta {
  sessions?: { upsert: SessionRecord[]; remove: string[] };
  queues?: Record<string, QueueEntry>;
  artifacts?: ArtifactRecord[];
  requests?: Record<string, AgentRequest>;
}

/** Opaque records owned by later features; typed where they are drawn. */
export type Json = unknown;
