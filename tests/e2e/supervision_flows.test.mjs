// The supervision flows of the running core, driven over the browser host's
// bridge socket with the fake `claude` and the fake plugin writing the shared
// folder: deltas and their debounce, discovery, restarts, hand-offs and the
// scheduler bringing an ended session back.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { root, startKorvane, until } from "./harness.mjs";
import { fakeScenario } from "./page_fixture.mjs";
import { bridge } from "./ws.mjs";

const fakes = path.join(root, "tests/fakes");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The folder name Claude Code keeps a working folder's transcripts under. */
const projectFolder = (cwd) => cwd.replace(/[^A-Za-z0-9]/g, "-");

function transcriptLine(type, id, content, extra = {}) {
  return JSON.stringify({ type, sessionId: id, timestamp: new Date().toISOString(), message: { role: type, content }, ...extra }) + "\n";
}

/** korvane with the fake claude first on its PATH, and a bridge socket logged in as the main window. */
async function startCore(setup) {
  const k = await startKorvane({
    env: {
      KORVANE_HOST: "web",
      SHELL: path.join(fakes, "login-shell"),
      FAKE_SHELL_PATH: `${fakes}:/usr/bin:/bin`,
    },
    setup,
  });
  const b = await bridge(k.port, k.token, { window: "main" });
  const env = { ...process.env, CLAUDE_CONFIG_DIR: k.claude };
  return {
    k,
    b,
    shared: path.join(k.claude, "korvane"),
    call: async (cmd, args = {}) => {
      const reply = await b.call(cmd, args);
      if ("error" in reply) throw new Error(reply.error);
      return reply.ok;
    },
    heard: (name) => b.events.filter((e) => e.event === name),
    plugin: (...args) => execFileSync(path.join(fakes, "plugin"), args, { env }),
    claude: (args, cwd) => execFileSync(path.join(fakes, "claude"), args, { env, cwd }).toString(),
    async stop() {
      b.close();
      try {
        execFileSync(path.join(fakes, "claude"), ["__cleanup"], { env });
      } catch {}
      await k.stop();
    },
  };
}

describe("the shared-folder watcher and discovery", () => {
  let core;
  let discoverer;
  before(async () => {
    // The first agent list is held back so the socket hears the first poll.
    core = await startCore((claude) => {
      fakeScenario(claude, { commands: { agents: { sleep: 3, times: 1 } } });
    });
  });
  after(async () => {
    discoverer?.kill("SIGKILL");
    await core?.stop();
  });

  const deltas = () => core.heard("korvane://delta").map((e) => e.payload);

  test("an unchanged agent list is told with korvane://agents-read", async () => {
    await until(() => core.heard("korvane://agents").length > 0, "the agent list");
    const firstList = core.b.events.findIndex((e) => e.event === "korvane://agents");
    await until(
      () => core.b.events.slice(firstList + 1).some((e) => e.event === "korvane://agents-read"),
      "a pass over the same list",
    );
    const read = core.b.events.slice(firstList + 1).find((e) => e.event === "korvane://agents-read");
    assert.equal(read.payload, null);
  });

  test("a record rewritten with identical content sends nothing; a changed one is one upsert", async () => {
    core.plugin("session", "s-same", "--status", "idle", "--cwd", "/w/same");
    await until(() => deltas().some((d) => d.sessions?.upsert.some((r) => r.sessionId === "s-same")), "the new record");
    const seen = deltas().length;
    core.plugin("session", "s-same", "--same");
    // A later change ends the wait: its delta comes after any the rewrite made.
    core.plugin("session", "s-other", "--status", "working", "--cwd", "/w/other");
    await until(
      () => deltas().slice(seen).some((d) => d.sessions?.upsert.some((r) => r.sessionId === "s-other")),
      "the other record's upsert",
    );
    const later = deltas().slice(seen).filter((d) => d.sessions);
    assert.deepEqual(
      later.flatMap((d) => d.sessions.upsert.map((r) => r.sessionId)),
      ["s-other"],
      "the unchanged record is not sent again",
    );
  });

  test("40 queue writes 50 ms apart give one delta", async () => {
    const file = path.join(core.shared, "queue", "s-burst.json");
    fs.mkdirSync(path.dirname(file), { recursive: true });
    await sleep(300);
    const seen = deltas().length;
    // A blocking pause keeps the writes evenly spaced; a timer could fire late.
    const pause = new Int32Array(new SharedArrayBuffer(4));
    let stalls = 0;
    const first = performance.now();
    let last = first;
    for (let i = 0; i < 40; i++) {
      const queue = { v: 1, updatedAt: Date.now(), items: [{ id: `q_${i}`, text: `item ${i}`, createdAt: Date.now() }] };
      fs.writeFileSync(`${file}.tmp`, JSON.stringify(queue));
      fs.renameSync(`${file}.tmp`, file);
      const now = performance.now();
      // On a busy machine a write can come late enough to end the batch before it.
      if (i > 0 && now - last > 100) stalls++;
      last = now;
      Atomics.wait(pause, 0, 0, 50);
    }
    const bounded = Math.floor((last - first) / 5000);
    await until(() => deltas().length > seen, "the delta");
    await sleep(600);
    const burst = deltas().slice(seen);
    assert.ok(burst.length >= 1 && burst.length <= 1 + stalls + bounded, `${burst.length} deltas, ${stalls} stalls`);
    assert.deepEqual(burst.at(-1).queues["s-burst"].queue.items.map((i) => i.id), ["q_39"], "it holds the last write");
  });

  test("a manifest three folders deep in new folders appears in artifacts", async () => {
    const seen = deltas().length;
    core.plugin("artifact", "s-new-session", "a-new", "--title", "Release notes");
    const delta = await until(
      () => deltas().slice(seen).find((d) => d.artifacts?.some((a) => a.id === "a-new")),
      "the artifacts delta",
    );
    const manifest = delta.artifacts.find((a) => a.id === "a-new");
    assert.equal(manifest.title, "Release notes");
    assert.equal(manifest.dir, path.join(core.shared, "artifacts", "s-new-session", "a-new"));
    assert.ok(delta.artifacts.some((a) => a.id === "a1"), "the whole tree is sent, the fixture's artifact too");
  });

  test("load_snapshot answers every change of the shared folder made before its call", async () => {
    const at = (...parts) => path.join(core.shared, ...parts);
    const write = (file, value) => {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(`${file}.tmp`, JSON.stringify(value));
      fs.renameSync(`${file}.tmp`, file);
    };
    const record = (status) => ({ sessionId: "s-snap", cwd: "/w/snap", name: "snap", status, startedAt: 1, updatedAt: Date.now() });
    const queue = (id) => ({ v: 1, updatedAt: Date.now(), items: [{ id, text: id, createdAt: 1 }] });
    const manifest = (title) => ({ id: "a-snap", title, createdAt: 1 });
    // Each change, then what the very next snapshot must show: no event is
    // waited for, the call itself goes after the change.
    const changes = [
      ["a new record", () => write(at("sessions", "s-snap.json"), record("idle")), (s) => s.sessions.find((r) => r.sessionId === "s-snap")?.status === "idle"],
      ["the record rewritten", () => write(at("sessions", "s-snap.json"), record("working")), (s) => s.sessions.find((r) => r.sessionId === "s-snap")?.status === "working"],
      ["a queue", () => write(at("queue", "s-snap.json"), queue("q_a")), (s) => s.queues["s-snap"]?.queue.items[0].id === "q_a"],
      ["its sent log", () => write(at("queue", "s-snap.sent.json"), { sent: [] }), (s) => Array.isArray(s.queues["s-snap"]?.sent.sent)],
      ["a request", () => write(at("requests", "s-snap.json"), { state: "requested" }), (s) => s.requests["s-snap"]?.state === "requested"],
      ["a manifest in new folders", () => write(at("artifacts", "s-snap", "a-snap", "manifest.json"), manifest("one")), (s) => s.artifacts.some((a) => a.title === "one")],
      ["the manifest rewritten", () => write(at("artifacts", "s-snap", "a-snap", "manifest.json"), manifest("two")), (s) => s.artifacts.some((a) => a.title === "two")],
      ["the request removed", () => fs.rmSync(at("requests", "s-snap.json")), (s) => !("s-snap" in s.requests)],
      ["the artifacts removed", () => fs.rmSync(at("artifacts", "s-snap"), { recursive: true }), (s) => !s.artifacts.some((a) => a.id === "a-snap")],
      ["the record removed", () => fs.rmSync(at("sessions", "s-snap.json")), (s) => !s.sessions.some((r) => r.sessionId === "s-snap")],
    ];
    for (const [what, change, shows] of changes) {
      // Twice first: the second is answered from what the first read.
      await core.call("load_snapshot");
      await core.call("load_snapshot");
      change();
      assert.ok(shows(await core.call("load_snapshot")), what);
    }
    // Back to back, each write followed at once by a call: none may be missed.
    for (let i = 0; i < 30; i++) {
      write(at("queue", "s-snap.json"), queue(`q_${i}`));
      const snapshot = await core.call("load_snapshot");
      assert.equal(snapshot.queues["s-snap"]?.queue.items[0].id, `q_${i}`);
    }
  });

  test("discover_sessions finds a claude process by its folder and session file", async () => {
    const tmp = fs.realpathSync(core.k.tmp);
    const folder = path.join(tmp, "elsewhere");
    fs.mkdirSync(folder);
    const bin = path.join(tmp, "bin");
    fs.mkdirSync(bin);
    // A process the process table names claude: a copy of sleep.
    fs.copyFileSync("/bin/sleep", path.join(bin, "claude"));
    fs.chmodSync(path.join(bin, "claude"), 0o755);
    const id = "0d15c0e7-0000-4000-8000-000000000001";
    const projects = path.join(core.k.claude, "projects", projectFolder(folder));
    fs.mkdirSync(projects, { recursive: true });
    fs.writeFileSync(
      path.join(projects, `${id}.jsonl`),
      transcriptLine("user", id, "make the\n  flaky test  wait", { gitBranch: "fix/flaky-test", cwd: folder }) +
        transcriptLine("assistant", id, [{ type: "text", text: "The test now waits for the socket." }], {
          gitBranch: "fix/flaky-test",
        }),
    );
    // A newer transcript in the same folder is not this process's session.
    const older = new Date(Date.now() - 60_000);
    fs.utimesSync(path.join(projects, `${id}.jsonl`), older, older);
    fs.writeFileSync(
      path.join(projects, "0d15c0e7-0000-4000-8000-000000000002.jsonl"),
      transcriptLine("user", "x", "another session", { gitBranch: "main" }),
    );
    discoverer = spawn(path.join(bin, "claude"), ["300"], { cwd: folder, stdio: "ignore" });
    await until(() => {
      try {
        return fs.readFileSync(`/proc/${discoverer.pid}/cmdline`, "utf8").startsWith(path.join(bin, "claude"));
      } catch {
        return false;
      }
    }, "the claude process");
    fs.mkdirSync(path.join(core.k.claude, "sessions"), { recursive: true });
    fs.writeFileSync(
      path.join(core.k.claude, "sessions", `${discoverer.pid}.json`),
      JSON.stringify({ pid: discoverer.pid, sessionId: id }),
    );

    const found = await core.call("discover_sessions");
    const here = found.sessions.filter((s) => s.cwd === folder);
    assert.equal(here.length, 1, JSON.stringify(found));
    // Members in their declared order.
    assert.deepEqual(Object.keys(found), ["pluginInstalled", "sessions"]);
    assert.deepEqual(Object.keys(here[0]), [
      "sessionId",
      "cwd",
      "project",
      "branch",
      "status",
      "lastPrompt",
      "lastReply",
      "updatedAt",
      "via",
    ]);
    assert.deepEqual(
      {
        sessionId: here[0].sessionId,
        project: here[0].project,
        branch: here[0].branch,
        status: here[0].status,
        lastPrompt: here[0].lastPrompt,
        lastReply: here[0].lastReply,
      },
      {
        sessionId: id,
        project: "elsewhere",
        branch: "fix/flaky-test",
        status: "idle",
        lastPrompt: "make the flaky test wait",
        lastReply: "The test now waits for the socket.",
      },
    );
  });
});

describe("restarts, hand-offs and the scheduler", () => {
  let core;
  const handId = "4a4d0ff0-0000-4000-8000-000000000001";
  const schedId = "5c4ed000-0000-4000-8000-000000000001";
  const resumeId = "7e5a0000-0000-4000-8000-000000000001";
  const endedId = "e4d3d000-0000-4000-8000-000000000001";
  let folders;
  before(async () => {
    core = await startCore((claude) => {
      const tmp = path.dirname(claude);
      folders = {
        job: path.join(tmp, "job"),
        hand: path.join(tmp, "hand"),
        sched: path.join(tmp, "sched"),
        resume: path.join(tmp, "resume"),
        ended: path.join(tmp, "ended"),
      };
      for (const f of Object.values(folders)) fs.mkdirSync(f);
      const shared = path.join(claude, "korvane");
      // The hand-off's session runs in a terminal elsewhere; both sessions have transcripts.
      fakeScenario(claude, {
          agents: [{ id: handId.slice(0, 8), sessionId: handId, kind: "interactive", cwd: folders.hand, status: "idle" }],
        });
      for (const [id, cwd] of [
        [handId, folders.hand],
        [schedId, folders.sched],
        [resumeId, folders.resume],
        [endedId, folders.ended],
      ]) {
        const dir = path.join(claude, "projects", projectFolder(cwd));
        fs.mkdirSync(dir, { recursive: true });
        fs.writeFileSync(path.join(dir, `${id}.jsonl`), transcriptLine("user", id, "hello"));
      }
      fs.mkdirSync(path.join(shared, "queue"), { recursive: true });
      const now = Date.now();
      // Queue items without a trigger: moved with their session, never run by the scheduler.
      for (const id of [handId, resumeId]) {
        fs.writeFileSync(
          path.join(shared, "queue", `${id}.json`),
          JSON.stringify({ v: 1, updatedAt: now, items: [{ id: `q_${id.slice(0, 4)}`, text: "then this", createdAt: now }] }),
        );
      }
      // An ended session with a "time" item two minutes overdue.
      fs.writeFileSync(
        path.join(shared, "sessions", `${schedId}.json`),
        JSON.stringify({ sessionId: schedId, cwd: folders.sched, name: "nightly report", status: "ended", updatedAt: now - 3_600_000 }),
      );
      fs.writeFileSync(
        path.join(shared, "queue", `${schedId}.json`),
        JSON.stringify({
          v: 1,
          updatedAt: now,
          items: [{ id: "q_sched", text: "run the report", createdAt: now - 600_000, after: { kind: "time", at: now - 120_000 } }],
        }),
      );
    });
  });
  after(async () => {
    await core?.stop();
  });

  const queueIds = () =>
    fs
      .readdirSync(path.join(core.shared, "queue"))
      .filter((n) => n.endsWith(".json"))
      .map((n) => n.slice(0, -5));

  test("agent_restart of an idle agent restarts it and korvane://restarts empties", async () => {
    const out = core.claude(["--bg", "-n", "tidy"], folders.job);
    const jobId = /\u00b7 \x1b\[36m([0-9a-f]+)/.exec(out)[1];
    const job = JSON.parse(fs.readFileSync(path.join(core.k.claude, ".fake/jobs", `${jobId}.json`), "utf8"));
    // The poll must list the job before the restart can find it.
    await until(
      () => core.heard("korvane://agents").some((e) => e.payload.some((a) => a.sessionId === job.sessionId)),
      "the job in the agent list",
    );
    assert.equal(await core.call("agent_restart", { sessionId: job.sessionId }), null);
    assert.deepEqual(await core.call("agent_restarts"), [job.sessionId]);
    const done = await until(
      () => core.heard("korvane://restart-done").find((e) => e.payload.sessionId === job.sessionId),
      "the restart",
    );
    assert.equal(done.payload.error, null);
    assert.deepEqual(
      core.heard("korvane://restarts").map((e) => e.payload),
      [[job.sessionId], []],
    );
    assert.deepEqual(await core.call("agent_restarts"), []);
    const log = fs.readFileSync(path.join(core.k.claude, ".fake/log.jsonl"), "utf8").split("\n").filter(Boolean);
    assert.ok(log.map((l) => JSON.parse(l).argv.join(" ")).includes(`respawn ${jobId}`));
  });

  test("a restart of an agent claude does not list is dropped at the next pass", async () => {
    const ghost = "60057000-0000-4000-8000-000000000001";
    const before = core.heard("korvane://restarts").length;
    assert.equal(await core.call("agent_restart", { sessionId: ghost }), null);
    await until(() => core.heard("korvane://restarts").length >= before + 2, "the drop");
    assert.deepEqual(
      core.heard("korvane://restarts").slice(before).map((e) => e.payload),
      [[ghost], []],
    );
    assert.ok(!core.heard("korvane://restart-done").some((e) => e.payload.sessionId === ghost), "nothing ran");
  });

  test("resume_agent brings an ended session back under a new id and moves its queue", async () => {
    const to = await core.call("resume_agent", { sessionId: resumeId, name: "resumed by hand", cwd: folders.resume });
    assert.notEqual(to, resumeId);
    assert.ok(queueIds().includes(to) && !queueIds().includes(resumeId), "the queue lives under the new id");
    const listed = JSON.parse(core.claude(["agents", "--json"], folders.resume));
    assert.ok(listed.some((a) => a.sessionId === to && a.cwd === folders.resume), "claude runs it in its folder");
  });

  test("a hand-off goes requested, served, resuming, done, and its queue moves", async () => {
    const states = () =>
      core
        .heard("korvane://handoffs")
        .map((e) => e.payload.find((h) => h.sessionId === handId)?.state ?? "gone");
    assert.equal(await core.call("handoff_start", { sessionId: handId, name: "hand me", cwd: folders.hand }), null);
    await until(() => states().length > 0, "the requested hand-off");
    const listed = (await core.call("handoff_list")).find((h) => h.sessionId === handId);
    assert.deepEqual(Object.keys(listed), ["sessionId", "name", "cwd", "requestedAt", "state", "from"]);
    assert.deepEqual(states(), ["requested"]);
    const request = JSON.parse(fs.readFileSync(path.join(core.shared, "requests", `${handId}.json`), "utf8"));
    assert.equal(request.action, "handoff");

    core.plugin("serve", handId);
    await until(() => states().includes("served"), "served");
    // The session leaves its terminal: claude no longer lists it.
    fakeScenario(core.k.claude, { agents: [] });
    const done = await until(
      () => core.heard("korvane://handoff-done").find((e) => e.payload.from === handId),
      "the hand-off's end",
    );
    const to = done.payload.to;
    assert.notEqual(to, handId);
    // The list without the record follows the done event.
    await until(() => states().includes("gone"), "the settled list");
    assert.deepEqual(states(), ["requested", "served", "resuming", "gone"]);
    assert.deepEqual(await core.call("handoff_list"), []);
    assert.ok(queueIds().includes(to) && !queueIds().includes(handId), "the queue lives under the new id");
    const moved = JSON.parse(fs.readFileSync(path.join(core.shared, "queue", `${to}.json`), "utf8"));
    assert.deepEqual(moved.items.map((i) => i.id), ["q_4a4d"]);
    assert.ok(!fs.existsSync(path.join(core.shared, "requests", `${handId}.json`)), "the request file is gone");
  });

  test("a hand-off of a session that no longer runs resumes it at once", async () => {
    const states = () =>
      core
        .heard("korvane://handoffs")
        .map((e) => e.payload.find((h) => h.sessionId === endedId)?.state)
        .filter(Boolean);
    assert.equal(await core.call("handoff_start", { sessionId: endedId, name: "ended one", cwd: folders.ended }), null);
    const done = await until(
      () => core.heard("korvane://handoff-done").find((e) => e.payload.from === endedId),
      "the hand-off's end",
    );
    assert.notEqual(done.payload.to, endedId);
    assert.deepEqual(states(), ["resuming"]);
    assert.ok(!fs.existsSync(path.join(core.shared, "requests", `${endedId}.json`)), "no request was written");
  });

  test("an overdue time item in an ended session resumes it under a new id", async () => {
    const heard = () => core.heard("korvane://scheduler").filter((e) => e.payload.sessionId === schedId);
    await until(() => heard().some((e) => e.payload.state !== "resuming"), "the scheduler's outcome", 60000);
    const [resuming, resumed] = heard().map((e) => e.payload);
    assert.deepEqual(resuming, { sessionId: schedId, state: "resuming" });
    assert.equal(resumed.state, "resumed", JSON.stringify(resumed));
    assert.equal(resumed.name, "nightly report");
    assert.notEqual(resumed.to, schedId);
    assert.ok(queueIds().includes(resumed.to) && !queueIds().includes(schedId), "the queue lives under the new id");
    const run = fs
      .readFileSync(path.join(core.k.claude, ".fake/log.jsonl"), "utf8")
      .split("\n")
      .filter(Boolean)
      .map((l) => JSON.parse(l))
      .find((r) => r.argv.includes("--resume") && r.argv.includes(schedId));
    assert.equal(run.cwd, folders.sched, "claude ran in the session's folder");
  });
});
