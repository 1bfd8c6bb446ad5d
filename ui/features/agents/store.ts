// The window's single picture of all agents: one snapshot load, the core's
// deltas and agent lists, three polls and a clock, turned into rows.
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import { createStore, type Store } from "../../shell/store";
import type {
  AgentRequest,
  ArtifactRecord,
  CliAgent,
  CodexStatus,
  Delta,
  Discovery,
  QueueEntry,
  RateLimit,
  SessionRecord,
  Snapshot,
} from "../../shell/types";
import { intakeDelta, intakeSnapshot } from "./intake";
import {
  attentionCount,
  buildRows,
  codexRow,
  evaluateNotices,
  latestRateLimits,
  rememberNotified,
  successorMap,
  withUpdates,
  type AgentRow,
  type Notice,
  type NoticeMemo,
} from "./rows";

export function applyDelta(snapshot: Snapshot, delta: Delta): Snapshot {
  const next: Snapshot = { ...snapshot };
  if (delta.sessions) {
    const index = new Map(snapshot.sessions.map((s) => [s.sessionId, s]));
    for (const id of delta.sessions.remove ?? []) index.delete(id);
    for (const s of delta.sessions.upsert ?? []) index.set(s.sessionId, s);
    next.sessions = [...index.values()];
  }
  if (delta.queues) next.queues = delta.queues;
  if (delta.artifacts) next.artifacts = delta.artifacts;
  if (delta.requests) next.requests = delta.requests;
  return next;
}

/** Consecutive CLI reads in which each record had no running agent. */
export function nextMissingCounts(
  sessions: readonly SessionRecord[],
  clis: readonly CliAgent[],
  previous: ReadonlyMap<string, number>,
): Map<string, number> {
  const running = new Set(clis.map((c) => c.sessionId));
  const out = new Map<string, number>();
  for (const s of sessions) if (!running.has(s.sessionId)) out.set(s.sessionId, (previous.get(s.sessionId) ?? 0) + 1);
  return out;
}

export interface AgentStoreView {
  agents: AgentRow[];
  rateLimits: RateLimit[];
  now: number;
  superseded: Map<string, string>;
  cliReady: boolean;
  loaded: boolean;
  queues: Record<string, QueueEntry>;
  artifacts: ArtifactRecord[];
  requests: Record<string, AgentRequest>;
  pluginInstalled: boolean;
}

export interface AgentStore extends Store<AgentStoreView> {
  /** Starts the loads, listeners, polls and clock; returns the disposer. */
  start(): () => void;
}

export interface AgentStoreOptions {
  quiet?: boolean;
  notice?: (n: Notice) => void;
  clock?: () => number;
}

const POLLS = { discovery: 10_000, version: 60_000, codex: 2000, clock: 5000 };
/** Back-off of the two first loads: they must not stay missing for good. */
export const RETRY_MS = [500, 1000, 2000, 5000, 10_000, 30_000];

const hidden = () => typeof document !== "undefined" && document.hidden;

export function createAgentStore(opts: AgentStoreOptions = {}): AgentStore {
  const clock = opts.clock ?? Date.now;
  let snapshot: Snapshot = { sessions: [] };
  let loaded = false;
  let clis: CliAgent[] = [];
  let cliReady = false;
  let now = clock();
  let discovery: Discovery = { pluginInstalled: true, sessions: [] };
  let installed: string | null = null;
  let codex: CodexStatus[] = [];
  const nameMemo = new Map<string, string>();
  let missing = new Map<string, number>();
  let memo: NoticeMemo | null = null;
  let attention = -1;

  const derive = (): AgentStoreView => {
    for (const c of clis) if (c.name) nameMemo.set(c.sessionId, c.name);
    const superseded = successorMap(snapshot.sessions, clis);
    const rows = withUpdates(
      buildRows(snapshot.sessions, clis, now, nameMemo, cliReady ? missing : new Map(), discovery.sessions, superseded),
      installed,
    );
    for (const c of codex) rows.push(codexRow(c, now));
    return {
      agents: rows,
      rateLimits: latestRateLimits(snapshot.sessions),
      now,
      superseded,
      cliReady,
      loaded,
      queues: snapshot.queues ?? {},
      artifacts: snapshot.artifacts ?? [],
      requests: snapshot.requests ?? {},
      pluginInstalled: discovery.pluginInstalled,
    };
  };

  const store = createStore<AgentStoreView>(derive());

  const rebuild = () => {
    const view = derive();
    store.set(view);
    if (opts.quiet) return;
    const count = attentionCount(view.agents);
    if (count !== attention) {
      attention = count;
      invoke("set_attention", { count }).catch(() => {});
    }
    const result = evaluateNotices(view.agents, memo, now);
    memo = result.memo;
    for (const n of result.notices) {
      if (n.needsYou) rememberNotified(n.id, clock());
      opts.notice?.(n);
    }
  };

  const cliListRead = () => {
    if (cliReady) missing = nextMissingCounts(snapshot.sessions, clis, missing);
  };

  return {
    ...store,
    start() {
      let disposed = false;
      const timers: ReturnType<typeof setTimeout>[] = [];
      const stops = [
        listen("korvane://delta", (d) => {
          snapshot = applyDelta(snapshot, intakeDelta(d));
          rebuild();
        }),
        listen("korvane://agents", (list) => {
          clis = Array.isArray(list) ? list : [];
          cliReady = true;
          cliListRead();
          rebuild();
        }),
        listen("korvane://agents-read", cliListRead),
        listen("pty://exit", () => {
          if (!hidden()) pollCodex();
        }),
      ];

      // Retried with a growing pause until they answer: a failure at start must
      // not leave the window without agents for its whole life.
      const withRetry = (run: () => Promise<unknown>, attempt = 0) => {
        run().catch(() => {
          if (disposed) return;
          const t = setTimeout(() => withRetry(run, attempt + 1), RETRY_MS[Math.min(attempt, RETRY_MS.length - 1)]);
          timers.push(t);
        });
      };
      withRetry(() =>
        invoke("load_snapshot").then((s) => {
          if (disposed) return;
          snapshot = intakeSnapshot(s);
          loaded = true;
          rebuild();
        }),
      );
      withRetry(() =>
        invoke("list_agents").then((list) => {
          if (disposed) return;
          clis = Array.isArray(list) ? list : [];
          cliReady = true;
          cliListRead();
          rebuild();
        }),
      );

      const pollDiscovery = () =>
        invoke("discover_sessions").then((d) => {
          if (!disposed && d) {
            discovery = d;
            rebuild();
          }
        }, noop);
      const pollVersion = () =>
        invoke("claude_installed_version").then((v) => {
          if (!disposed) {
            installed = v;
            rebuild();
          }
        }, noop);
      const pollCodex = () =>
        invoke("codex_list").then((list) => {
          if (!disposed && Array.isArray(list)) {
            codex = list;
            rebuild();
          }
        }, noop);
      const tick = () => {
        now = clock();
        rebuild();
      };
      const every = (ms: number, fn: () => unknown) => {
        const run = () => {
          if (!hidden()) fn();
        };
        run();
        const id = setInterval(run, ms);
        return () => clearInterval(id);
      };
      stops.push(
        every(POLLS.discovery, pollDiscovery),
        every(POLLS.version, pollVersion),
        every(POLLS.codex, pollCodex),
      );
      const clockId = setInterval(() => {
        if (!hidden()) tick();
      }, POLLS.clock);
      stops.push(() => clearInterval(clockId));
      if (!opts.quiet) {
        attention = 0;
        invoke("set_attention", { count: 0 }).catch(noop);
      }
      return () => {
        disposed = true;
        for (const t of timers) clearTimeout(t);
        for (const s of stops) s();
      };
    },
  };
}

function noop() {}
