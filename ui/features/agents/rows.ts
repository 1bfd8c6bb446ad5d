// From the store's raw inputs to the agent rows every view shows: status rules,
// hidden and superseded records, names, badges, sort order, Codex rows, rate
// limits and the notices of the main window.
import { formatElapsed, projectName } from "../../shell/format";
import type {
  AgentStatus,
  CliAgent,
  CodexStatus,
  DiscoveredSession,
  RateLimit,
  SessionRecord,
} from "../../shell/types";

export const FRESH_MS = 90_000;
export const LONG_TURN_MS = 120_000;
export const NOTIFIED_TTL_MS = 600_000;
export const STATUS_RANK: Record<AgentStatus, number> = { waiting: 0, working: 1, starting: 2, idle: 3, ended: 4 };
const RATE_LIMIT_ORDER = ["five_hour", "seven_day", "seven_day_opus"];
const SUCCESSOR_STEPS = 10;

export interface AgentRow {
  id: string;
  name: string;
  project: string;
  cwd: string;
  attachable: boolean;
  live: boolean;
  status: AgentStatus;
  session?: SessionRecord;
  cli?: CliAgent;
  pluginDown?: true;
  unplugged?: { via: string };
  twin?: string;
  update?: { from: string; to: string };
  codex?: { argv: string[]; running: boolean };
}

const fresh = (r: SessionRecord, now: number) => now - (r.updatedAt ?? 0) < FRESH_MS;

export function agentStatus(record: SessionRecord | undefined, cli: CliAgent | undefined, now: number): AgentStatus {
  if (!cli && (!record || !fresh(record, now))) return "ended";
  const s = record?.status;
  if (s === "waiting") return "waiting";
  if (s === "working" || (cli?.status === "busy" && cli.state !== "done")) return "working";
  if (s === "ended" && !cli) return "ended";
  if (s === "starting") return "starting";
  return "idle";
}

export function isPluginDown(record: SessionRecord, cli: CliAgent, now: number): boolean {
  const started = cli.startedAt ?? 0;
  return now - started > FRESH_MS && (record.updatedAt ?? 0) < started;
}

export function isHiddenRecord(record: SessionRecord, hasCli: boolean, missing: number, now: number): boolean {
  if (hasCli) return false;
  if (record.hasTranscript === false) return true;
  return fresh(record, now) && record.status !== "ended" && missing >= 2;
}

/**
 * Superseded session id → final successor. Chains are followed at most ten
 * steps. The members of a cycle (a record naming itself included) are dropped
 * first: otherwise every member would hide behind another and the selection
 * would move round the loop for ever.
 */
export function successorMap(records: readonly SessionRecord[], clis: readonly CliAgent[]): Map<string, string> {
  const map = new Map<string, string>();
  for (const r of records) if (r.supersededBy) map.set(r.sessionId, r.supersededBy);
  const cliIds = new Set(clis.map((c) => c.sessionId));
  for (const c of clis) {
    const job = c.id;
    if (!job || c.sessionId.startsWith(job)) continue;
    for (const r of records)
      if (r.sessionId.startsWith(job) && !cliIds.has(r.sessionId)) map.set(r.sessionId, c.sessionId);
  }
  for (const id of cycleMembers(map)) map.delete(id);
  for (const [from, to] of map) {
    let cur = to;
    for (let i = 0; i < SUCCESSOR_STEPS && map.has(cur); i++) cur = map.get(cur)!;
    map.set(from, cur);
  }
  return map;
}

function cycleMembers(map: ReadonlyMap<string, string>): Set<string> {
  const out = new Set<string>();
  for (const start of map.keys()) {
    const path: string[] = [];
    let cur: string | undefined = start;
    while (cur !== undefined && map.has(cur) && !out.has(cur) && !path.includes(cur)) {
      path.push(cur);
      cur = map.get(cur);
    }
    if (cur !== undefined && path.includes(cur)) for (const id of path.slice(path.indexOf(cur))) out.add(id);
  }
  return out;
}

// One collator: localeCompare builds one per call, which dominates the sort.
const compare = new Intl.Collator().compare;

export function buildRows(
  records: readonly SessionRecord[],
  clis: readonly CliAgent[],
  now: number,
  nameMemo: ReadonlyMap<string, string>,
  missing: ReadonlyMap<string, number>,
  discovered: readonly DiscoveredSession[],
  successors: ReadonlyMap<string, string> = successorMap(records, clis),
): AgentRow[] {
  const rows = new Map<string, AgentRow>();
  const cliBy = new Map(clis.map((c) => [c.sessionId, c]));
  for (const r of records) {
    const cli = cliBy.get(r.sessionId);
    if (successors.has(r.sessionId) || isHiddenRecord(r, !!cli, missing.get(r.sessionId) ?? 0, now)) continue;
    const down = !!cli && isPluginDown(r, cli, now);
    let session = r;
    if (down) {
      session = { ...r, status: "idle" };
      delete session.context;
      delete session.turn;
      delete session.waiting;
    }
    const row: AgentRow = {
      id: r.sessionId,
      name: cli?.name ?? r.name ?? nameMemo.get(r.sessionId) ?? r.project ?? projectName(r.cwd),
      project: r.project || projectName(r.cwd),
      cwd: r.cwd,
      attachable: !!cli && cli.kind !== "interactive",
      // A record its plugin marked ended is over, however fresh: the session can be resumed.
      live: !!cli || (fresh(r, now) && r.status !== "ended"),
      status: agentStatus(down ? undefined : r, cli, now),
      session,
    };
    if (cli) row.cli = cli;
    if (down) row.pluginDown = true;
    rows.set(r.sessionId, row);
  }
  for (const c of clis) {
    if (rows.has(c.sessionId)) continue;
    const cwd = c.cwd ?? "";
    rows.set(c.sessionId, {
      id: c.sessionId,
      name: c.name || projectName(cwd),
      project: projectName(cwd),
      cwd,
      attachable: c.kind !== "interactive",
      live: true,
      status: agentStatus(undefined, c, now),
      cli: c,
    });
  }
  for (const d of discovered) {
    if (rows.has(d.sessionId)) continue;
    const at = Math.min(d.updatedAt, now);
    const session: SessionRecord = { v: 1, sessionId: d.sessionId, cwd: d.cwd, project: d.project };
    if (d.branch !== null) session.branch = d.branch;
    session.status = d.status;
    if (d.status === "working" && d.lastPrompt) session.turn = { startedAt: at, prompt: d.lastPrompt };
    if (d.lastReply !== null) session.lastReply = d.lastReply;
    session.startedAt = at;
    session.updatedAt = now;
    rows.set(d.sessionId, {
      id: d.sessionId,
      name: d.project,
      project: d.project,
      cwd: d.cwd,
      attachable: false,
      live: true,
      status: d.status,
      unplugged: { via: d.via },
      session,
    });
  }
  const list = [...rows.values()];
  const names = new Map<string, number>();
  for (const r of list) names.set(r.name, (names.get(r.name) ?? 0) + 1);
  for (const r of list) if ((names.get(r.name) ?? 0) > 1) r.twin = r.id.slice(0, 4);
  const projects = projectRanks(list.map((r) => r.project));
  const nameRank = nameRanks(list.map((r) => r.name));
  const keyed = list.map((r) => ({
    r,
    k: (STATUS_RANK[r.status] * projects.size + projects.get(r.project)!) * nameRank.size + nameRank.get(r.name)!,
  }));
  keyed.sort((a, b) => a.k - b.k);
  return keyed.map((x) => x.r);
}

// Collating on every comparison dominated the rebuild. Ranks of a wider set of
// texts order a narrower one the same way, so the last ranks serve as long as
// they hold every text; names and projects seldom change between two rebuilds.
function collationRanks(): (texts: readonly string[]) => Map<string, number> {
  let last = new Map<string, number>();
  return (texts) => {
    if (texts.every((t) => last.has(t))) return last;
    last = new Map([...new Set(texts)].sort(compare).map((t, i) => [t, i]));
    return last;
  };
}
const projectRanks = collationRanks();
const nameRanks = collationRanks();

export function codexRow(c: CodexStatus, now: number): AgentRow {
  const updated = Math.min(c.updatedAt ?? c.createdAt, now);
  const project = projectName(c.cwd);
  const session: SessionRecord = {
    v: 1,
    sessionId: c.id,
    cwd: c.cwd,
    project,
    status: c.status,
    startedAt: c.createdAt,
    updatedAt: updated,
  };
  if (c.lastReply !== null) session.lastReply = c.lastReply;
  if (c.status === "waiting") {
    session.waiting = { reason: "permission", since: updated };
    if (c.waiting !== null) session.waiting.detail = c.waiting;
  }
  return {
    id: c.id,
    name: c.name,
    project,
    cwd: c.cwd,
    attachable: true,
    live: true,
    status: c.status === "ended" ? "idle" : c.status,
    session,
    codex: { argv: c.argv, running: c.running },
  };
}

export function isOlderVersion(a: string, b: string): boolean {
  const pa = a.split(".");
  const pb = b.split(".");
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = Number(pa[i] ?? 0) - Number(pb[i] ?? 0);
    if (Number.isNaN(d) || d === 0) continue;
    return d < 0;
  }
  return false;
}

export function withUpdates(rows: AgentRow[], installed: string | null | undefined): AgentRow[] {
  if (!installed) return rows;
  return rows.map((r) => {
    const v = r.cli?.version;
    if (!v || r.cli?.kind === "interactive" || !isOlderVersion(v, installed)) return r;
    return { ...r, update: { from: v, to: installed } };
  });
}

export function latestRateLimits(records: readonly SessionRecord[]): RateLimit[] {
  const kept = new Map<string, { at: number; entry: RateLimit }>();
  for (const r of records) {
    const at = r.updatedAt ?? 0;
    for (const e of r.rateLimits ?? []) {
      const prev = kept.get(e.kind);
      if (!prev || at > prev.at) kept.set(e.kind, { at, entry: e });
    }
  }
  const rank = (k: string) => {
    const i = RATE_LIMIT_ORDER.indexOf(k);
    return i < 0 ? RATE_LIMIT_ORDER.length : i;
  };
  return [...kept.entries()].sort((a, b) => rank(a[0]) - rank(b[0])).map(([, v]) => v.entry);
}

export const attentionCount = (rows: readonly AgentRow[]) => rows.filter((r) => r.status === "waiting").length;

export interface NoticeMemo {
  statuses: Map<string, AgentStatus>;
  ended: Map<string, number>;
}

export interface Notice {
  id: string;
  title: string;
  body: string;
  needsYou: boolean;
}

/** The desktop notices due for a new row list, and the memo to keep for the next one. */
export function evaluateNotices(
  rows: readonly AgentRow[],
  memo: NoticeMemo | null,
  now: number,
): { notices: Notice[]; memo: NoticeMemo | null } {
  const statuses = new Map(rows.map((r) => [r.id, r.status]));
  const ended = new Map<string, number>();
  for (const r of rows) if (r.session?.lastTurn?.endedAt !== undefined) ended.set(r.id, r.session.lastTurn.endedAt);
  const notices: Notice[] = [];
  if (memo) {
    for (const r of rows) {
      if (r.status !== "waiting" || memo.statuses.get(r.id) === "waiting") continue;
      const w = r.session?.waiting;
      const body = w?.detail ?? (w?.reason === "permission" ? "Waiting for a permission" : "Waiting for your answer");
      notices.push({ id: r.id, title: `${r.name} needs you`, body, needsYou: true });
    }
    for (const r of rows) {
      const t = r.session?.lastTurn;
      if (!t || t.endedAt === undefined || memo.ended.get(r.id) === t.endedAt) continue;
      const length = t.endedAt - (t.startedAt ?? t.endedAt);
      if (now - t.endedAt >= 60_000 || length < LONG_TURN_MS) continue;
      const d = formatElapsed(length);
      if (t.percent !== undefined && t.percent < 100)
        notices.push({
          id: r.id,
          title: `${r.name} stopped at ${t.percent}%`,
          body: `After ${d}${t.step !== undefined ? ` · ${t.step}` : ""}`,
          needsYou: false,
        });
      else notices.push({ id: r.id, title: `${r.name} is done`, body: `Finished in ${d}`, needsYou: false });
    }
  }
  return { notices, memo: rows.length ? { statuses, ended } : memo };
}

let notified: { id: string; at: number } | null = null;

export function rememberNotified(id: string, now = Date.now()): void {
  notified = { id, at: now };
}

export function takeNotified(test: (id: string) => boolean, now = Date.now()): string | undefined {
  const n = notified;
  notified = null;
  if (!n || now - n.at >= NOTIFIED_TTL_MS || !test(n.id)) return undefined;
  return n.id;
}
