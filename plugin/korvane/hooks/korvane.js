// Korvane's side of a Claude Code session. It keeps the session's record in
// <claude dir>/korvane/sessions/<id>.json true, sends the prompts queued for the
// session in Korvane's Up next one per idle turn, serves the requests Korvane
// writes (rename, fill the prompt, close, hand over) and gives Claude a tool to
// publish artifacts. It runs inside Claude Code, so no event costs a process.
//
// Every file it reads comes from outside: one that is missing, unreadable or of
// the wrong shape is skipped and left where it is, and nothing here ever makes
// the session fail. Every write stays inside the shared folder.
import { nextDueItem } from "./due.js";
import { isId, readJson, sessionPaths, writeJson, writeText } from "./files.js";

const VERSION = "1.0.0";
const POLL_MS = 1000;
const SAVE_DELAY_MS = 100; // changes within this are written together
const SENT_KEPT = 200;
const LIST_KEPT = 20;
const REPLY_CHARS = 2000;
const PROMPTS_KEPT = 50; // the session's recent prompts, which the page lists and searches
const SUMMARY_CHARS = 200;
const FILL_FRESH_MS = 60_000;
const ARTIFACT_TOOL = "publish_artifact";
const ARTIFACT_KINDS = ["markdown", "html", "mermaid", "diff", "text", "svg", "image", "pdf", "json", "csv"];
const EXTENSIONS = { markdown: "md", html: "html", mermaid: "mmd", diff: "diff", text: "txt", svg: "svg", json: "json", csv: "csv" };
const TERMINALS = { vscode: "VS Code", cursor: "Cursor", zed: "Zed", "iTerm.app": "iTerm", ghostty: "Ghostty", WezTerm: "WezTerm", tmux: "tmux" };

// This session as this process runs it. A reload of the plugin starts afresh.
const s = {
  root: undefined, // <claude dir>/korvane
  rec: undefined, // the session record
  title: undefined, // the name Claude Code gave the session at its start
  permission: undefined, // what the open permission prompt asks
  agentNote: undefined, // the description of the last Agent call, for its subagent
  commands: new Set(),
  ticking: false,
  timer: undefined,
  pending: undefined, // a write asked for by `soon`
  scripted: false, // a run of `claude -p` or of an SDK: no agent to come back to
  saving: undefined,
  dirty: false,
};

const now = () => Date.now();
const clip = (text, n) => (text.length > n ? `${text.slice(0, n - 1)}…` : text);
const paths = () => sessionPaths(s.root, s.rec.sessionId);
const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const live = () => s.rec !== undefined && s.rec.status !== "ended";

// ---- the record --------------------------------------------------------------

// Writes the record; writes asked for while one runs are folded into one more.
function save($) {
  if (!s.rec) return Promise.resolve();
  s.rec.updatedAt = now();
  if (s.saving) {
    s.dirty = true;
    return s.saving;
  }
  s.saving = (async () => {
    do {
      s.dirty = false;
      const rec = s.rec;
      try {
        await writeJson($, `${s.root}/sessions/${rec.sessionId}.json`, rec);
      } catch {
        // A full disk or a folder taken away: the next change writes again.
      }
    } while (s.dirty);
    s.saving = undefined;
  })();
  return s.saving;
}

// Writes the record a moment from now, with whatever else changes meanwhile: a
// turn of many tool calls costs a few writes, not one per call.
function soon($) {
  if (s.pending) return;
  s.pending = $.clock.after(SAVE_DELAY_MS, () => {
    s.pending = undefined;
    void save($);
  });
}

function summary(tool, input) {
  if (!input || typeof input !== "object") return "";
  const pick = input.command ?? input.file_path ?? input.notebook_path ?? input.pattern ?? input.url ?? input.description ?? input.prompt;
  const text = typeof pick === "string" ? pick : (Object.values(input).find((v) => typeof v === "string") ?? "");
  return clip(text.replace(/\s+/g, " ").trim(), SUMMARY_CHARS);
}

async function claudeDir($) {
  const configured = await $.env.get("CLAUDE_CONFIG_DIR");
  if (configured !== undefined) return configured.replace(/\/+$/, "");
  return `${(await $.env.get("HOME")) ?? ""}/.claude`;
}

// `claude -p` and the SDKs run a script's one task: Korvane shows it while it
// runs, and it leaves the list when it ends rather than stay there as an agent.
async function isScripted($, e) {
  const entry = (await $.env.get("CLAUDE_CODE_ENTRYPOINT")) ?? "";
  return e.isInteractive === false && entry.startsWith("sdk-");
}

async function hostOf($) {
  const entry = (await $.env.get("CLAUDE_CODE_ENTRYPOINT")) ?? "";
  if (entry.startsWith("claude-vscode")) return { kind: "extension", app: "VS Code" };
  if ((await $.env.get("CLAUDE_JOB_DIR")) !== undefined) return undefined; // a background job of claude
  const app = TERMINALS[(await $.env.get("TERM_PROGRAM")) ?? ""];
  return app ? { kind: "terminal", app } : { kind: "terminal" };
}

async function commandLists($) {
  let list = [];
  try {
    list = await $.command.list();
  } catch {
    // An engine that lists none: Korvane then offers no commands for this session.
  }
  list = list.filter((c) => c && typeof c.name === "string" && !c.name.startsWith("_"));
  s.commands = new Set(list.map((c) => c.name));
  return {
    commands: list.map((c) => c.name),
    queueCommands: list.map((c) => ({
      name: c.name,
      kind: c.source === "builtin" ? "command" : "skill",
      description: typeof c.description === "string" ? clip(c.description, 120) : "",
    })),
  };
}

const git = ($, cwd, ...args) => $.process.run(["git", ...args], { cwd, timeoutMs: 5000 });

// The main checkout of the repository a folder is in: the parent of git's common
// folder, the same for the checkout and every worktree of it.
async function mainRoot($, cwd) {
  const common = await git($, cwd, "rev-parse", "--path-format=absolute", "--git-common-dir");
  const dir = common.exitCode === 0 ? common.stdout.trim().replace(/\/+$/, "") : "";
  const parent = dir.slice(0, dir.lastIndexOf("/"));
  return parent || undefined;
}

// The repository the session works in and its branch, which Korvane's Changes
// and Run tabs are for; nothing outside a repository. Its root and `project` are
// the main checkout's, so that Korvane lists a worktree's session with the
// repository it belongs to, under the repository's name.
async function noteRepo($) {
  const rec = s.rec;
  try {
    const repo = await $.session.repo();
    if (!repo) return;
    const root = (await mainRoot($, rec.cwd)) ?? repo.root;
    rec.repo = { root, ...(repo.name ? { name: repo.name } : {}), ...(repo.remote ? { remote: repo.remote } : {}) };
    if (typeof root === "string" && root) rec.project = root.split("/").filter(Boolean).pop() ?? root;
    const head = await git($, rec.cwd, "rev-parse", "--abbrev-ref", "HEAD");
    if (head.exitCode === 0 && head.stdout.trim()) rec.branch = head.stdout.trim();
  } catch {
    // No repository facts: the tabs that need them stay hidden.
  }
}

function freshRecord(id, cwd, carried) {
  const rec = { v: 1, sessionId: id, cwd, status: "idle", startedAt: now(), updatedAt: now() };
  for (const key of ["name", "host", "commands", "queueCommands", "plugin", "repo", "project", "branch"]) {
    if (carried[key] !== undefined) rec[key] = carried[key];
  }
  rec.subagents = [];
  rec.jobs = [];
  return rec;
}

async function start($, e) {
  const id = await $.session.id();
  if (!isId(id)) return;
  s.root = `${await claudeDir($)}/korvane`;
  s.scripted = await isScripted($, e);
  const before = await readJson($, `${s.root}/sessions/${id}.json`);
  const kept = before && isObject(before.value) && before.value.sessionId === id ? before.value : {};
  const lists = await commandLists($);
  const own = { host: await hostOf($), ...lists, plugin: { version: VERSION, loadedAt: now() } };
  // A reload of the plugin (/reload-plugins) goes on with the live session's record;
  // a resumed session starts a new one under its old name.
  s.rec =
    kept.status !== undefined && kept.status !== "ended"
      ? { ...kept, ...own, cwd: e.cwd }
      : freshRecord(id, e.cwd, { name: s.title ?? (typeof kept.name === "string" ? kept.name : undefined), ...own });
  try {
    const info = await $.session.info();
    if (info.state && info.state.status === "busy") s.rec.status = "working";
  } catch {
    // Idle, as a session that has not begun a turn is.
  }
  await noteRepo($);
  await save($);
  try {
    await $.tool.register({
      name: ARTIFACT_TOOL,
      title: "Publish an artifact",
      description:
        "Publish a document, diagram, page or picture to Korvane, where the user reads it beside this session. " +
        "Give `content` (the text) or `path` (an existing file, for an image or a PDF). Publishing again with the " +
        "same `id` adds a version. `focus: true` opens it in Korvane at once.",
      whenToUse: "When the user asks to see a result as a document, a diagram, a page or a picture in Korvane.",
      isDeferred: false,
      inputSchema: {
        type: "object",
        properties: {
          title: { type: "string", description: "A short title." },
          kind: { type: "string", enum: ARTIFACT_KINDS, description: "What the content is." },
          content: { type: "string", description: "The text of a document, page, diagram or diff." },
          path: { type: "string", description: "An existing file to publish instead of `content`." },
          id: { type: "string", description: "The id of an artifact published before, to add a version to it." },
          note: { type: "string", description: "What changed in this version." },
          focus: { type: "boolean", description: "Open it in Korvane now." },
        },
        required: ["title", "kind"],
        additionalProperties: false,
      },
    });
  } catch {
    // Without the tool the session runs as before; artifacts are then not offered.
  }
  s.timer = $.clock.every(POLL_MS, () => void tick($));
}

// /clear or a resume under another id: the old record names its successor.
async function supersede($, id) {
  const old = s.rec;
  old.status = "ended";
  old.supersededBy = id;
  delete old.turn;
  delete old.waiting;
  await save($);
  s.rec = freshRecord(id, old.cwd, old);
  await save($);
}

async function end($, reason) {
  if (!s.rec || reason === "clear") return; // the session that follows a /clear supersedes this one
  if (s.timer) s.timer.cancel();
  s.timer = undefined;
  if (reason === "unload") return;
  if (s.scripted) {
    // No write may follow the removal: none is asked for once the record is gone.
    const file = `${s.root}/sessions/${s.rec.sessionId}.json`;
    s.rec = undefined;
    s.pending?.cancel?.();
    s.pending = undefined;
    await s.saving;
    await $.fs.remove(file).catch(() => {});
    return;
  }
  s.rec.status = "ended";
  delete s.rec.turn;
  delete s.rec.waiting;
  for (const a of s.rec.subagents) if (a.status === "running") Object.assign(a, { status: "done", endedAt: now() });
  await save($);
}

// ---- events ------------------------------------------------------------------

function onState($, e) {
  if (!live()) return;
  const rec = s.rec;
  if (e.status === "waiting") {
    rec.status = "waiting";
    const reason = e.waitingFor === "permission prompt" ? "permission" : "question";
    const detail = reason === "permission" ? s.permission : e.waitingFor;
    rec.waiting = { reason, ...(detail ? { detail } : {}), since: now() };
  } else {
    rec.status = e.status === "busy" ? "working" : "idle";
    delete rec.waiting;
    if (e.status !== "waiting") s.permission = undefined;
  }
  soon($);
  if (rec.status === "idle") void tick($);
}

function onTurnStart($, e) {
  if (!live()) return;
  const text = typeof e.text === "string" ? e.text.trim() : "";
  const own = text && !text.startsWith("<") ? clip(text, REPLY_CHARS) : s.rec.turn?.prompt;
  s.rec.turn = { startedAt: now(), ...(own ? { prompt: own } : {}) };
  if (text && own === clip(text, REPLY_CHARS)) {
    const kept = Array.isArray(s.rec.activity) ? s.rec.activity : [];
    s.rec.activity = [...kept, { kind: "prompt", text: own, at: s.rec.turn.startedAt }].slice(-PROMPTS_KEPT);
  }
  s.rec.status = "working";
  soon($);
}

async function onTurnComplete($, e) {
  if (!live()) return;
  const rec = s.rec;
  if (typeof e.answer === "string" && e.answer.trim()) rec.lastReply = clip(e.answer, REPLY_CHARS);
  if (rec.turn) rec.lastTurn = { ...rec.turn, endedAt: now() };
  delete rec.turn;
  try {
    const usage = await $.session.usage();
    if (usage.context && typeof usage.context.percent === "number") rec.context = { percent: Math.round(usage.context.percent) };
    if (Array.isArray(usage.rateLimits) && usage.rateLimits.length) {
      rec.rateLimits = usage.rateLimits.map((r) => ({
        kind: r.kind,
        percentUsed: r.percentUsed,
        ...(r.resetsAt && !Number.isNaN(Date.parse(r.resetsAt)) ? { resetsAt: Date.parse(r.resetsAt) } : {}),
      }));
    }
  } catch {
    // The figures stay as they were.
  }
  try {
    rec.cwd = await $.session.cwd(); // the turn may have entered a worktree
  } catch {
    // The folder stays as it was.
  }
  await noteRepo($); // or switched branches
  soon($);
}

function onToolCall($, e) {
  if (!live() || e.agentId) return; // a subagent's calls are its own
  s.rec.lastTool = { name: String(e.tool), summary: summary(e.tool, e), at: now() };
  if (e.tool === "Agent" && typeof e.description === "string") s.agentNote = e.description;
  soon($);
}

function onToolResult($, e, r) {
  if (!live() || !e.run_in_background || !r || !r.result) return;
  const id = r.result.backgroundTaskId;
  if (typeof id !== "string") return;
  const job = { id, label: summary("Bash", { description: e.description ?? e.command }), status: "running", startedAt: now() };
  if (typeof r.result.backgroundOutputPath === "string") job.output = r.result.backgroundOutputPath;
  s.rec.jobs = [...s.rec.jobs.filter((j) => j.id !== id), job].slice(-LIST_KEPT);
  soon($);
}

// A Stop lists the background commands still running: the others have ended.
function onStop($, e) {
  if (!live() || !Array.isArray(e.background_tasks)) return;
  const running = new Set(e.background_tasks.map((t) => t && t.id));
  let changed = false;
  for (const job of s.rec.jobs) {
    if (job.status === "running" && !running.has(job.id)) Object.assign(job, { status: "completed", endedAt: now() }), (changed = true);
  }
  if (changed) soon($);
}

function onSubagent($, e, running) {
  if (!live() || typeof e.agent_id !== "string") return;
  const list = s.rec.subagents;
  const known = list.find((a) => a.id === e.agent_id);
  if (running && !known) {
    const entry = { id: e.agent_id, status: "running", startedAt: now() };
    if (typeof e.agent_type === "string") entry.type = e.agent_type;
    if (s.agentNote) entry.description = s.agentNote;
    s.agentNote = undefined;
    s.rec.subagents = [...list, entry].slice(-LIST_KEPT);
  } else if (!running && known) {
    Object.assign(known, { status: "done", endedAt: now() });
  }
  soon($);
}

// ---- requests, fills and the queue ----------------------------------------------

// fill/<id>.json: a rename, or a text to type into the prompt; taken once served.
async function serveFill($) {
  const got = await readJson($, paths().fill);
  if (!got || got.bad || !isObject(got.value)) return;
  const req = got.value;
  if (req.command === "rename" && typeof req.args === "string" && req.args.trim()) {
    const name = req.args.trim();
    try {
      await $.command.run({ command: "rename", args: name });
    } catch {
      // The record still carries the name Korvane shows.
    }
    s.rec.name = name;
    soon($);
  } else if (typeof req.text === "string" && !(typeof req.at === "number" && now() - req.at > FILL_FRESH_MS)) {
    try {
      await $.prompt.fill({ text: req.text });
    } catch {
      // No prompt box to type into (a background session): nothing to do.
    }
  } else if (req.command !== undefined || typeof req.text !== "string") {
    return; // not a request of a kind known here: left in place
  }
  try {
    await $.fs.remove(paths().fill);
  } catch {
    // Gone already.
  }
}

// requests/<id>.json: close ("exit") or hand over ("handoff") once the turn is done.
async function serveRequest($) {
  const path = paths().request;
  const got = await readJson($, path);
  if (!got || got.bad || !isObject(got.value)) return;
  const req = got.value;
  if ((req.action !== "exit" && req.action !== "handoff") || "servedAt" in req) return;
  if (s.rec.status !== "idle") {
    if (!req.waiting) await writeText($, path, JSON.stringify({ ...req, waiting: "after its current turn" })).catch(() => {});
    return;
  }
  const served = { ...req, servedAt: now() };
  delete served.waiting;
  try {
    await writeText($, path, JSON.stringify(served));
  } catch {
    return; // unmarked, Korvane would wait for nothing: try again at the next tick
  }
  await $.command.run({ command: "exit" }).catch(() => {});
}

async function statusesOf($, queue) {
  const map = new Map();
  for (const item of Array.isArray(queue.items) ? queue.items : []) {
    const id = item && item.after && item.after.kind === "session-idle" ? item.after.sessionId : undefined;
    if (!isId(id) || map.has(id)) continue;
    const got = await readJson($, `${s.root}/sessions/${id}.json`);
    map.set(id, got && isObject(got.value) ? got.value.status : undefined);
  }
  return map;
}

// One due item of the queue, handed to Claude Code as the next prompt (or run as
// a command) and recorded in the sent log first, so it is never sent twice.
async function deliver($) {
  const p = paths();
  const queue = await readJson($, p.queue);
  if (!queue || queue.bad || !isObject(queue.value)) return;
  const log = await readJson($, p.sent);
  if (log && (log.bad || !isObject(log.value) || !Array.isArray(log.value.sent))) return; // cannot record: send nothing
  const sent = log ? log.value.sent : [];
  const statuses = await statusesOf($, queue.value);
  const pick = nextDueItem(queue.value, sent, now(), (id) => statuses.get(id));
  if (!pick) return;
  const text = pick.item.text.trim();
  const entry = { id: typeof pick.item.id === "string" ? pick.item.id : "", at: now(), text };
  if (pick.due !== undefined) entry.due = pick.due;
  const command = /^\/(\S+)\s*([\s\S]*)$/.exec(text);
  if (command && !s.commands.has(command[1])) entry.error = `/${command[1]} is not a command of this session.`;
  const record = (e) => writeJson($, p.sent, { ...log?.value, v: 1, sent: [...sent, e].slice(-SENT_KEPT) });
  try {
    await record(entry);
  } catch {
    return;
  }
  if (entry.error) return;
  s.rec.status = "working"; // until Claude Code says otherwise: one item per idle turn
  try {
    if (command) await $.command.run({ command: command[1], args: command[2].trim() });
    else await $.prompt.submit({ text, asUser: true });
  } catch (err) {
    s.rec.status = "idle";
    await record({ ...entry, error: String((err && err.message) || err) }).catch(() => {});
  }
}

async function tick($) {
  if (!live() || s.ticking) return;
  s.ticking = true;
  try {
    await serveFill($);
    await serveRequest($);
    if (live() && s.rec.status === "idle") await deliver($);
  } catch {
    // One bad pass changes nothing; the next tick tries again.
  } finally {
    s.ticking = false;
  }
}

// ---- artifacts -------------------------------------------------------------------

async function publish($, e) {
  if (!live()) return { deny: "This session is not running." };
  const kind = ARTIFACT_KINDS.includes(e.kind) ? e.kind : "text";
  const title = typeof e.title === "string" && e.title.trim() ? clip(e.title.trim(), 200) : "Untitled";
  const id = typeof e.id === "string" && e.id ? e.id : `a_${now().toString(36)}`;
  if (!isId(id)) return { deny: `Bad artifact id: ${id}` };
  if (typeof e.content !== "string" && typeof e.path !== "string") return { deny: "Give `content` or `path`." };
  const folder = `${paths().artifacts}/${id}`;
  const got = await readJson($, `${folder}/manifest.json`);
  const before = got && isObject(got.value) && Array.isArray(got.value.versions) ? got.value : undefined;
  const n = before ? Math.max(0, ...before.versions.map((v) => (Number.isInteger(v && v.n) ? v.n : 0))) + 1 : 1;
  const from = typeof e.path === "string" ? e.path : undefined;
  const ext = from ? (/\.([A-Za-z0-9]{1,8})$/.exec(from)?.[1] ?? "bin") : EXTENSIONS[kind] ?? "txt";
  const file = `v${n}.${ext}`;
  try {
    if (from) await $.fs.copy(from, `${folder}/${file}`);
    else await writeText($, `${folder}/${file}`, e.content);
    const at = now();
    const version = { n, file, createdAt: at, ...(typeof e.note === "string" && e.note ? { note: e.note } : {}) };
    const project = s.rec.cwd.split("/").filter(Boolean).pop() ?? "";
    const manifest = { sessionId: s.rec.sessionId, id, title, kind, project, updatedAt: at, versions: [...(before ? before.versions : []), version] };
    await writeJson($, `${folder}/manifest.json`, manifest);
    if (e.focus === true) {
      await writeJson($, `${s.root}/focus.json`, { kind: "artifact", sessionId: s.rec.sessionId, artifactId: id, at, version: n });
    }
  } catch (err) {
    return { deny: `Could not publish it: ${String((err && err.message) || err)}` };
  }
  // The id goes back in the text: Claude names it to publish a new version.
  return { result: `Published “${title}” (${id}, version ${n}) to Korvane.` };
}

// ---- hooks -------------------------------------------------------------------

// Claude Code takes a hook only as a function literal (or a function's name) written
// at the on(...) call, so each one spells out its own guard: a fault of the plugin
// costs at most the line it was writing, never the session's event.
export const register = (on) => {
  on("session.start", async ($, e, next) => {
    const r = await next(e);
    try {
      await start($, e);
    } catch {
      // Korvane then sees no record for this session; the session runs as before.
    }
    return r;
  });

  on("classic.SessionStart", async ($, e, next) => {
    const r = await next(e);
    try {
      if (typeof e.session_title === "string" && e.session_title) s.title = e.session_title;
      if (s.rec && isId(e.session_id) && e.session_id !== s.rec.sessionId) await supersede($, e.session_id);
    } catch {
      // The old record stays as it was.
    }
    return r;
  });

  on("session.end", async ($, e, next) => {
    const r = await next(e);
    try {
      await end($, e.reason);
    } catch {
      // Korvane sees the session go from its process list.
    }
    return r;
  });

  on("session.state", async ($, e, next) => {
    const r = await next(e);
    try {
      onState($, e);
    } catch {
      // The next state writes it.
    }
    return r;
  });

  on("turn.start", async ($, e, next) => {
    const r = await next(e);
    try {
      onTurnStart($, e);
    } catch {
      // The next event writes it.
    }
    return r;
  });

  on("turn.complete", async ($, e, next) => {
    const r = await next(e);
    try {
      await onTurnComplete($, e);
    } catch {
      // The next event writes it.
    }
    return r;
  });

  // The tool writes only into the shared folder, so it asks no permission.
  on("tool.check", { tool: "mcp__korvane__publish_artifact" }, () => ({ decision: "allow" }));

  // Answers in the tool's place: a text result, or a refusal the call shows as failed.
  on("tool.run", { tool: "mcp__korvane__publish_artifact" }, async ($, e) => {
    try {
      return await publish($, e);
    } catch (err) {
      return { deny: `Could not publish it: ${String((err && err.message) || err)}` };
    }
  });

  // Every call is noted on its way in; only Bash's result is looked at (a background command).
  on("tool.call", ($, e, next) => {
    try {
      onToolCall($, e);
    } catch {
      // Only the last-tool line is lost.
    }
    return next(e);
  });

  on("tool.call", { tool: "Bash" }, async ($, e, next) => {
    const r = await next(e);
    try {
      onToolResult($, e, r);
    } catch {
      // Only the job line is lost.
    }
    return r;
  });

  on("classic.PermissionRequest", async ($, e, next) => {
    try {
      s.permission = `Allow ${e.tool_name}(${summary(e.tool_name, e.tool_input)})?`;
      if (s.rec && s.rec.waiting && s.rec.waiting.reason === "permission") {
        s.rec.waiting.detail = s.permission;
        soon($);
      }
    } catch {
      // The waiting line goes without its detail.
    }
    return next(e);
  });

  on("classic.SubagentStart", async ($, e, next) => {
    try {
      onSubagent($, e, true);
    } catch {
      // Only the subagent line is lost.
    }
    return next(e);
  });

  on("classic.SubagentStop", async ($, e, next) => {
    try {
      onSubagent($, e, false);
    } catch {
      // Only the subagent line is lost.
    }
    return next(e);
  });

  on("classic.Stop", async ($, e, next) => {
    try {
      onStop($, e);
    } catch {
      // Only the job lines are late.
    }
    return next(e);
  });
};
