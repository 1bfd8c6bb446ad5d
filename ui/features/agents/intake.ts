// The shared folder's records are written by other programs. Every member the
// page reads is checked for its type here, once, where the records enter the
// store: a member of the wrong shape is left out (the rest of its record kept), an
// entry that cannot stand without it (a session without its id) is left out
// whole, and each is logged once; never the whole list.
import { clean, cleanList, cleanMap, isObject, LEFT_OUT, list, logOnce, obj } from "../../shell/intake";
import type { AgentRequest, ArtifactRecord, Delta, QueueEntry, SessionRecord, Snapshot } from "../../shell/types";

const progress = obj({ at: "number", percent: "number", step: "text" });

const SESSION = obj(
  {
    v: "number",
    sessionId: "text",
    cwd: "text",
    project: "text",
    name: "text",
    status: "text",
    updatedAt: "number",
    startedAt: "number",
    supersededBy: "text",
    hasTranscript: "bool",
    rateLimits: list(obj({ kind: "text", percentUsed: "number", resetsAt: "time" })),
    waiting: obj({ reason: "text", detail: "text", since: "number" }),
    lastTurn: obj({ startedAt: "number", endedAt: "number", percent: "number", step: "text", prompt: "text" }),
    turn: obj({
      startedAt: "number",
      endedAt: "number",
      percent: "number",
      step: "text",
      prompt: "text",
      progress: list(progress),
    }),
    context: obj({ percent: "number", usablePercent: "number" }),
    lastReply: "text",
    lastTool: obj({ at: "number" }),
    activity: list(obj({ kind: "text", text: "text", at: "number" })),
    branch: "text",
    dirty: "number",
    repo: obj({ root: "text" }),
    host: obj({ app: "text", kind: "text" }),
    commands: list("text"),
    plugin: obj({ loadedAt: "number" }),
    remote: obj({ clients: "number" }),
    subagents: list(
      obj({
        id: "text",
        type: "text",
        description: "text",
        status: "text",
        startedAt: "number",
        endedAt: "number",
        progress: list(progress),
      }),
    ),
  },
  ["sessionId", "cwd"],
);

const QUEUE_ENTRY = obj({
  queue: obj({
    paused: "bool",
    items: list(
      obj(
        {
          id: "text",
          text: "text",
          paused: "bool",
          createdAt: "number",
          runNowAt: "number",
          armedAt: "number",
          after: obj({ kind: "text" }),
        },
        ["id", "text"],
      ),
    ),
  }),
  sent: obj({ sent: list(obj({ id: "text", at: "number" })) }),
});

const ARTIFACT = obj(
  {
    sessionId: "text",
    id: "text",
    title: "text",
    kind: "text",
    version: "number",
    updatedAt: "number",
    project: "text",
    dir: "text",
  },
  ["sessionId", "id"],
);

const REQUEST = obj({ action: "text", servedAt: "number", waiting: "text" });

const sessionName = (raw: unknown, i: number) =>
  isObject(raw) && typeof raw.sessionId === "string" ? `session ${raw.sessionId}` : `session record ${i}`;

export function intakeSessions(raw: unknown): SessionRecord[] {
  if (!Array.isArray(raw)) return cleanList(raw, SESSION, "the session records");
  const out: SessionRecord[] = [];
  raw.forEach((record, i) => {
    const kept = clean(record, SESSION, sessionName(record, i));
    if (kept !== LEFT_OUT) out.push(kept as SessionRecord);
  });
  return out;
}

export const intakeQueues = (raw: unknown) => cleanMap<QueueEntry>(raw, QUEUE_ENTRY, "queue");
export const intakeArtifacts = (raw: unknown) => cleanList<ArtifactRecord>(raw, ARTIFACT, "artifacts");
export const intakeRequests = (raw: unknown) => cleanMap<AgentRequest>(raw, REQUEST, "request");

/** The snapshot as the store may read it. Parts the core could not read are named in `errors`. */
export function intakeSnapshot(raw: unknown): Snapshot {
  const s = isObject(raw) ? raw : {};
  if (Array.isArray(s.errors)) for (const e of s.errors) if (typeof e === "string") logOnce(`Korvane: ${e}`);
  return {
    sessions: intakeSessions(s.sessions ?? []),
    queues: intakeQueues(s.queues),
    artifacts: intakeArtifacts(s.artifacts ?? []),
    requests: intakeRequests(s.requests),
  };
}

/** A delta as the store may apply it: only the parts it carries. */
export function intakeDelta(raw: unknown): Delta {
  const d = isObject(raw) ? raw : {};
  const out: Delta = {};
  if (isObject(d.sessions)) {
    const remove = Array.isArray(d.sessions.remove) ? d.sessions.remove.filter((id) => typeof id === "string") : [];
    out.sessions = { upsert: intakeSessions(d.sessions.upsert ?? []), remove };
  }
  if (d.queues !== undefined) out.queues = intakeQueues(d.queues);
  if (d.artifacts !== undefined) out.artifacts = intakeArtifacts(d.artifacts);
  if (d.requests !== undefined) out.requests = intakeRequests(d.requests);
  return out;
}
