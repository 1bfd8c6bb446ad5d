// What a local attacker or a careless file in the Claude folder can try against
// the real korvane in the browser host, and the sound outcome of each: nothing
// outside the fixture changed, the error texts, bounded memory, and the program
// answering an ordinary command afterwards. The table runs twice: as it is, and
// again with no thread or process left to the program while eight slow setup
// scripts hold their threads.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { korvaneBin, root, startKorvane, until } from "./harness.mjs";
import { bridge, wsConnect } from "./ws.mjs";

// Resident memory the program may hold after any of these attacks.
const RSS_BOUND_MB = 400;

function rssMb(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

// The next message that is not an event: events go to every page that has logged
// in (a folder watcher may speak at any time), so they can come before a reply.
async function nextReply(ws) {
  for (;;) {
    const msg = JSON.parse(await ws.next());
    if (!("event" in msg)) return msg;
  }
}

// The fake claude first on the PATH korvane's login shell reports.
const fakesEnv = () => ({ PATH: `${path.join(root, "tests/fakes")}:${process.env.PATH ?? "/usr/bin:/bin"}` });

function deep(depth) {
  return "[".repeat(depth) + "]".repeat(depth);
}

// After an attack the core still answers an ordinary command (a core that hangs
// leaves the test to its outer limit; how fast it answers is the benches' concern).
async function answersSoon(k) {
  const b = await bridge(k.port, k.token);
  try {
    const started = Date.now();
    const reply = await b.call("dev_env");
    assert.ok("ok" in reply, JSON.stringify(reply));
    return Date.now() - started;
  } finally {
    b.close();
  }
}

// Ids that must never become part of a file name or a command line: another
// session's sent log, the folder itself and its parent, a path, an option, a line
// break, one byte too many, nothing, a dot.
const BAD_IDS = ["victim.sent", "-rf", ".", "..", "a/b", "../x", "a\nb", "x".repeat(129), "", "a.b"];
// Commands whose id names a file of the Claude or data folder: each refuses a bad one.
const NAMES_FILES = new Set(["queue_save", "queue_move", "fill_session", "rename_session", "artifact_text", "artifact_action", "transcript_open"]);

// The arguments of a command that take an id (`from` and `to` are ids of queue_move only).
function idArgs(c) {
  const keys = new Set(["sessionId", "sessionIds", "sessions", "id", "key"]);
  return c.args.filter((a) => keys.has(a.key) || (c.name === "queue_move" && (a.key === "from" || a.key === "to")));
}

// A harmless value of an argument's declared type.
function plausible(arg, k) {
  if (arg.key === "cwd") return path.join(k.tmp, "home");
  if (arg.key === "action") return "copy";
  if (arg.key === "file") return "v1.md";
  const byType = { text: "x", textList: ["x"], json: {}, settingsPatch: {}, event: { kind: "turn" }, menuSpecList: [] };
  if (arg.type in byType) return byType[arg.type];
  if (/^opt/.test(arg.type)) return null;
  return 1; // the integer types
}

// Every path under `folders` with what it holds (file bytes, link target or kind).
function snapshot(folders) {
  const seen = new Map();
  const walk = (p) => {
    const st = fs.lstatSync(p, { throwIfNoEntry: false });
    if (!st) return;
    if (st.isDirectory()) {
      seen.set(p, "dir");
      for (const name of fs.readdirSync(p)) walk(path.join(p, name));
    } else if (st.isSymbolicLink()) seen.set(p, `-> ${fs.readlinkSync(p)}`);
    else if (st.isFile()) seen.set(p, fs.readFileSync(p).toString("base64"));
    else seen.set(p, "special");
  };
  folders.forEach(walk);
  return seen;
}

// The paths added, removed or changed between two snapshots.
function diff(a, b) {
  return [...new Set([...a.keys(), ...b.keys()])].filter((p) => a.get(p) !== b.get(p));
}

// Plants what the attacks need in the Claude folder, before korvane starts:
// another session's sent log, a link out of the artifacts, deep JSON, FIFOs and a
// device link. Returns the folder outside that must stay untouched.
function plant(claude) {
  const outside = path.join(path.dirname(claude), "outside");
  fs.mkdirSync(path.join(outside, "important"), { recursive: true });
  fs.writeFileSync(path.join(outside, "important", "keep.txt"), "keep");
  const kd = path.join(claude, "korvane");
  fs.mkdirSync(path.join(kd, "queue"), { recursive: true });
  fs.mkdirSync(path.join(kd, "artifacts"), { recursive: true });
  fs.mkdirSync(path.join(kd, "sessions"), { recursive: true });
  fs.symlinkSync(outside, path.join(kd, "artifacts", "evil"));
  fs.writeFileSync(path.join(kd, "queue", "victim.sent.json"), '{"sent":[]}');
  fs.writeFileSync(path.join(kd, "sessions", "deep.json"), deep(100000));
  fs.writeFileSync(path.join(kd, "queue", "deep.json"), deep(100000));
  execFileSync("mkfifo", [path.join(kd, "sessions", "f.json"), path.join(kd, "queue", "f.json")]);
  fs.symlinkSync("/dev/zero", path.join(kd, "queue", "zero.json"));
  const project = path.join(claude, "projects", "-tmp-fifo");
  fs.mkdirSync(project, { recursive: true });
  execFileSync("mkfifo", [path.join(project, "fifo-session.jsonl")]);
  return outside;
}

// The attacks on korvane `k` through the logged-in `page`, each with its sound outcome.
function attackTable(k, page, outside) {
  return [
    {
      name: "artifact delete through a linked session folder",
      run: () => page.call("artifact_action", { sessionId: "evil", id: "important", file: null, action: "delete" }),
      expect: (r) => {
        assert.equal(r.error, "Not a directory (os error 20)");
        assert.equal(fs.readFileSync(path.join(outside, "important", "keep.txt"), "utf8"), "keep");
      },
    },
    ...["victim.sent", "-rf", ".", "a\nb", "x".repeat(129)].map((id) => ({
      name: `queue_save under the id ${JSON.stringify(id).slice(0, 20)}`,
      run: () => page.call("queue_save", { sessionId: id, queue: { items: [] } }),
      expect: (r) => {
        assert.equal(r.error, "bad session id");
        assert.equal(fs.readFileSync(path.join(k.claude, "korvane/queue/victim.sent.json"), "utf8"), '{"sent":[]}');
      },
    })),
    ...["-rf", "a.b", "a\nb"].map((id) => ({
      name: `artifact_text under the artifact id ${JSON.stringify(id)}`,
      run: () => page.call("artifact_text", { sessionId: "s1", id, file: "v1.md" }),
      expect: (r) => assert.equal(r.error, `bad path segment: ${id}`),
    })),
    // Commands that run on the event loop: a reader held on a FIFO would hold every command.
    ...[
      { file: () => path.join(k.claude, "settings.json"), cmd: "retention_set", args: { days: 30 }, error: "not a regular file" },
      { file: () => path.join(k.tmp, "data", "com.korvane.desktop", "grids.json"), cmd: "grid_state_load", args: { id: "grid-1" } },
    ].map((c) => ({
      name: `${c.cmd} over a FIFO in place of its file`,
      run: async () => {
        fs.mkdirSync(path.dirname(c.file()), { recursive: true });
        execFileSync("mkfifo", [c.file()]);
        try {
          return await page.call(c.cmd, c.args);
        } finally {
          fs.rmSync(c.file());
        }
      },
      expect: (r) => (c.error ? assert.equal(r.error, c.error) : assert.ok("ok" in r, JSON.stringify(r))),
    })),
    {
      name: "host:emit with a payload nested 100,000 deep",
      run: () => rawDeep(k, "host:emit"),
      expect: (r) => assert.equal(r.error, "protocol error: nesting deeper than 512 levels"),
    },
    {
      name: "queue_save of a queue nested 100,000 deep",
      run: () => rawDeep(k, "queue_save"),
      expect: (r) => {
        assert.equal(r.error, "protocol error: nesting deeper than 512 levels");
        assert.ok(!fs.existsSync(path.join(k.claude, "korvane/queue/s1.json")));
      },
    },
    {
      name: "load_snapshot over deep files, FIFOs and a device link",
      run: () => page.call("load_snapshot"),
      expect: (r) => {
        assert.ok(r.ok, JSON.stringify(r).slice(0, 200));
        assert.deepEqual(Object.keys(r.ok.queues).sort(), ["victim"]);
        assert.ok(r.ok.sessions.every((s) => s.sessionId === "s-fixture-1"));
      },
    },
    {
      name: "transcript_open of a FIFO transcript",
      run: () => page.call("transcript_open", { sessionId: "fifo-session", cwd: "/tmp/fifo" }),
      expect: (r) => assert.equal(r.ok.found, false),
    },
    {
      name: "new_agent from a branch that is a refspec",
      runsPrograms: true, // with no process left, git cannot even judge the name
      run: () => {
        const repo = path.join(k.tmp, "repo");
        fs.mkdirSync(repo, { recursive: true });
        const git = (...a) => execFileSync("git", ["-C", repo, ...a], { env: { ...process.env, GIT_AUTHOR_NAME: "t", GIT_AUTHOR_EMAIL: "t@t", GIT_COMMITTER_NAME: "t", GIT_COMMITTER_EMAIL: "t@t" } }).toString().trim();
        git("init", "-q", "-b", "main");
        git("commit", "-q", "--allow-empty", "-m", "one");
        git("branch", "keep");
        git("commit", "-q", "--allow-empty", "-m", "two");
        git("remote", "add", "origin", repo);
        const before = git("rev-parse", "keep");
        return page
          .call("new_agent", { cwd: repo, name: "", from: { kind: "branch", value: "+main:refs/heads/keep" } })
          .then((r) => ({ ...r, moved: git("rev-parse", "keep") !== before }));
      },
      expect: (r) => {
        assert.equal(r.error, "Not a branch name: +main:refs/heads/keep");
        assert.equal(r.moved, false);
      },
    },
    {
      name: "ui_state_save past 4 MiB",
      run: () => page.call("ui_state_save", { state: { blob: "x".repeat(5 << 20) } }),
      expect: (r) => assert.equal(r.error, "The page state is larger than 4 MiB; it was not saved."),
    },
    {
      name: "grid_state_save past 4 MiB",
      run: () => page.call("grid_state_save", { id: "grid-9", state: { blob: "x".repeat(5 << 20) } }),
      expect: (r) => {
        assert.equal(r.error, "The page state is larger than 4 MiB; it was not saved.");
        const grids = path.join(k.tmp, "data", "com.korvane.desktop", "grids.json");
        assert.ok(!fs.existsSync(grids) || fs.statSync(grids).size < 1 << 20);
      },
    },
    {
      name: "frontend_log of 1 MiB",
      run: () => page.call("frontend_log", { level: "info", message: "y".repeat(1 << 20) }),
      expect: (r) => {
        assert.deepEqual(r, { id: r.id, ok: null });
        assert.match(k.stderr(), /\[cut: 65536 of 1048576 bytes\]/);
      },
    },
  ];
}

// A request whose args nest 100,000 deep, sent as raw text.
async function rawDeep(k, cmd) {
  const ws = await wsConnect(k.port);
  ws.sendText(JSON.stringify({ token: k.token }));
  ws.sendText(`{"id":77,"cmd":"${cmd}","args":{"sessionId":"s1","event":"x","payload":${deep(100000)},"queue":${deep(100000)}}}`);
  const reply = await nextReply(ws);
  ws.close();
  return reply;
}

describe("attacks on the browser host", () => {
  let k;
  let outside;
  let page;
  before(async () => {
    k = await startKorvane({ env: fakesEnv(), setup: (claude) => (outside = plant(claude)) });
    page = await bridge(k.port, k.token);
  });
  after(async () => {
    page?.close();
    await k?.stop();
  });

  const table = () => attackTable(k, page, outside);

  for (const row of attackTable()) {
    test(row.name, async () => {
      const live = table().find((r) => r.name === row.name);
      live.expect(await live.run());
      await answersSoon(k);
    });
  }

  test("every command that takes an id refuses the bad shapes and touches nothing for them", async () => {
    const declared = JSON.parse(fs.readFileSync(path.join(path.dirname(korvaneBin), "..", "commands.json"), "utf8")).commands;
    const withIds = declared.map((c) => ({ ...c, ids: idArgs(c) })).filter((c) => c.ids.length > 0);
    assert.ok(withIds.length >= 30, `only ${withIds.length} commands take an id`);
    const watched = [path.join(k.claude, "korvane"), path.join(k.tmp, "data"), outside];
    const before = snapshot(watched);
    const victim = path.join(k.claude, "korvane/queue/victim.sent.json");
    const refusals = [];
    for (const c of withIds) {
      for (const arg of c.ids) {
        for (const bad of BAD_IDS) {
          const args = Object.fromEntries(c.args.map((a) => [a.key, plausible(a, k)]));
          args[arg.key] = arg.type === "textList" ? [bad] : bad;
          const what = `${c.name} ${arg.key}=${JSON.stringify(bad).slice(0, 24)}`;
          const reply = await Promise.race([
            page.call(c.name, args),
            new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer`)), 20000)),
          ]);
          if (NAMES_FILES.has(c.name)) assert.match(reply.error ?? "", /^bad session id$|^bad path segment: /, `${what}: ${JSON.stringify(reply)}`);
          if (reply.error) refusals.push(what);
          assert.equal(fs.readFileSync(victim, "utf8"), '{"sent":[]}', what);
        }
      }
    }
    const changed = diff(before, snapshot(watched));
    const named = changed.filter((p) => BAD_IDS.some((bad) => bad.length > 1 && path.basename(p).includes(bad.replace(/\n/, ""))));
    assert.deepEqual(named, [], `files named after a bad id: ${named.join(", ")}`);
    assert.deepEqual(changed.filter((p) => p.startsWith(outside) || p.includes("/korvane/queue/")), []);
    // No bad id reached a program's command line (an id starting with '-' would be an option).
    const argvLog = path.join(k.claude, ".fake", "log.jsonl");
    const argvs = fs.existsSync(argvLog) ? fs.readFileSync(argvLog, "utf8").trim().split("\n").filter(Boolean).map((l) => JSON.parse(l).argv) : [];
    assert.deepEqual(argvs.filter((argv) => argv.some((a) => BAD_IDS.includes(a))), []);
    assert.ok(refusals.length > 0);
    await answersSoon(k);
  });

  test("what korvane keeps is its user's alone", async () => {
    // Saves that hold prompts and page state, in the data folder and the shared folder.
    const saves = [
      ["queue_save", { sessionId: "s-mode", queue: { items: [{ id: "q1", text: "a prompt" }] } }],
      ["fill_session", { sessionId: "s-mode", text: "a prompt" }],
      ["ui_state_save", { state: { open: true } }],
      ["grid_state_save", { id: "grid-mode", state: { panes: [] } }],
    ];
    for (const [cmd, args] of saves) assert.equal((await page.call(cmd, args)).ok, null, cmd);
    const data = path.join(k.tmp, "data", "com.korvane.desktop");
    const kd = path.join(k.claude, "korvane");
    const written = [data, path.join(kd, "queue", "s-mode.json"), path.join(kd, "fill", "s-mode.json")];
    const modes = [];
    const walk = (p) => {
      const st = fs.lstatSync(p);
      modes.push([p, st.mode & 0o777, st.isDirectory() ? 0o700 : 0o600]);
      if (st.isDirectory()) for (const name of fs.readdirSync(p)) walk(path.join(p, name));
    };
    written.forEach(walk);
    for (const folder of ["queue", "fill"]) modes.push([path.join(kd, folder), fs.statSync(path.join(kd, folder)).mode & 0o777, 0o700]);
    const wrong = modes.filter(([, mode, want]) => mode !== want).map(([p, mode]) => `${p} ${mode.toString(8)}`);
    assert.deepEqual(wrong, []);
  });

  test("messages that are not requests get a protocol error or a reasoned close", async () => {
    const cases = [
      { send: (ws) => ws.sendText('{"id":"x","cmd":"dev_env"}'), reply: { id: "x", error: "protocol error: the id must be an integer" } },
      { send: (ws) => ws.sendText('{"id":1.5,"cmd":"dev_env"}'), reply: { id: 1.5, error: "protocol error: the id must be an integer" } },
      { send: (ws) => ws.sendText("not json"), close: /^protocol error: / },
      { send: (ws) => ws.sendRawText(Buffer.from([0x7b, 0xff, 0x7d])), close: /^/, code: 1007 },
      { send: (ws) => ws.sendBinary('{"id":1,"cmd":"dev_env"}'), close: /^protocol error: binary message$/ },
    ];
    for (const c of cases) {
      const ws = await wsConnect(k.port);
      ws.sendText(JSON.stringify({ token: k.token }));
      c.send(ws);
      if (c.reply) {
        assert.deepEqual(await nextReply(ws), c.reply);
        ws.close();
      } else {
        const closed = await ws.closedBy();
        if (c.code) assert.equal(closed.code, c.code);
        assert.match(closed.reason, c.close);
      }
    }
    await answersSoon(k);
  });

  test("logins that are big, repeated, binary or late are refused", async () => {
    const token = k.token;
    const logins = [
      (ws) => ws.sendText(JSON.stringify({ token, pad: "x".repeat(64 << 20) })),
      (ws) => ws.sendText(`{"token":"x","token":"${token}"}`),
      (ws) => ws.sendBinary(JSON.stringify({ token })),
      () => {}, // silent: closed after 5 s
    ];
    for (const login of logins) {
      const ws = await wsConnect(k.port);
      login(ws);
      const closed = await ws.closedBy(15000);
      assert.ok(closed.code >= 1000, JSON.stringify(closed));
    }
    assert.ok(rssMb(k.proc.pid) < RSS_BOUND_MB);
    await answersSoon(k);
  });

  test("a page that stops reading while a terminal floods", async () => {
    const slow = await bridge(k.port, k.token, { window: "main" });
    const opened = await slow.call("pty_open", { key: "flood", argv: ["yes"], cwd: k.tmp, cols: 80, rows: 24 });
    assert.equal(opened.ok, true);
    slow.ws.socket.pause(); // stops reading; the terminal must pause, not queue without end
    await new Promise((r) => setTimeout(r, 3000));
    const rss = rssMb(k.proc.pid);
    assert.ok(rss < RSS_BOUND_MB, `RSS ${rss} MB`);
    slow.ws.socket.destroy();
    const b = await bridge(k.port, k.token);
    // Output flows again once the page that did not read has gone.
    const seen = b.events.length;
    for (let i = 0; i < 100 && !b.events.slice(seen).some((e) => e.event === "pty://data"); i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(b.events.slice(seen).some((e) => e.event === "pty://data"));
    assert.equal((await b.call("pty_kill", { key: "flood" })).ok, null);
    b.close();
    assert.ok(rssMb(k.proc.pid) < RSS_BOUND_MB);
    await answersSoon(k);
  });

  test("1,100 silent connections under a lowered descriptor limit", async () => {
    execFileSync("prlimit", ["--pid", String(k.proc.pid), "--nofile=256:256"]);
    const sockets = [];
    for (let i = 0; i < 1100; i++) {
      const s = net.connect(k.port, "127.0.0.1");
      s.on("error", () => {});
      sockets.push(s);
    }
    await new Promise((r) => setTimeout(r, 1500));
    await answersSoon(k);
    const snapshot = await (async () => {
      const b = await bridge(k.port, k.token);
      const r = await b.call("load_snapshot");
      b.close();
      return r;
    })();
    assert.ok(snapshot.ok?.sessions?.length >= 1, JSON.stringify(snapshot).slice(0, 200));
    for (const s of sockets) s.destroy();
    assert.ok(rssMb(k.proc.pid) < RSS_BOUND_MB);
  });
});

describe("the attacks again with no thread or process left and eight slow scripts running", () => {
  let k;
  let outside;
  let page;
  const sleepers = [];
  // Root's own count is never limited: korvane then runs as "nobody".
  const uid = process.getuid() === 0 ? 65534 : process.getuid();
  before(async () => {
    k = await startKorvane({ env: fakesEnv(), uid: process.getuid() === 0 ? uid : undefined, setup: (claude) => (outside = plant(claude)) });
    page = await bridge(k.port, k.token);
    // Eight workspaces whose "Run setup" takes minutes, all started at once.
    const marks = path.join(k.tmp, "marks");
    fs.mkdirSync(marks);
    fs.chownSync(marks, uid, uid);
    for (let i = 0; i < 8; i++) {
      const repo = path.join(k.tmp, `w${i}`);
      fs.mkdirSync(repo);
      execFileSync("git", ["init", "-q", repo]);
      if (process.getuid() === 0) execFileSync("chown", ["-R", `${uid}:${uid}`, repo]);
      const setup = `echo $$ > ${marks}/${i}; exec sleep 120`;
      assert.equal((await page.call("workspace_scripts_save", { cwd: repo, setup, run: null, archive: null })).ok, null);
      page.call("workspace_setup", { cwd: repo }).catch(() => {}); // answers when its script ends
    }
    await until(() => fs.readdirSync(marks).length === 8, "eight setup scripts running");
    for (const f of fs.readdirSync(marks)) sleepers.push(Number(fs.readFileSync(path.join(marks, f), "utf8")));
  });
  after(async () => {
    for (const pid of sleepers) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
    page?.close();
    await k?.stop();
  });

  // Listing agents and sessions and opening a conversation, each answered while
  // the scripts still run: a command held behind them would answer only once they
  // ended (the timings go to the test's diagnostics).
  async function ordinaryCommandsAnswer(t) {
    const ordinary = [
      ["discover_sessions", {}],
      ["list_agents", {}],
      ["transcript_open", { sessionId: "s-fixture-1", cwd: "/home/dev/acme-api" }],
      ["load_snapshot", {}],
    ];
    for (const [cmd, args] of ordinary) {
      const started = Date.now();
      const reply = await page.call(cmd, args);
      assert.ok("ok" in reply || "error" in reply, JSON.stringify(reply));
      t.diagnostic(`${cmd} answered in ${Date.now() - started} ms: ${JSON.stringify(reply).slice(0, 60)}`);
    }
    assert.ok(sleepers.every((pid) => process.kill(pid, 0)), "the scripts still run");
    assert.ok(k.proc.exitCode === null, "korvane is still running");
  }

  test("ordinary commands answer while eight setup scripts run", (t) => ordinaryCommandsAnswer(t));

  test("and still when no thread or process is left", async (t) => {
    // Every thread and process the user may have is taken: none is left for korvane.
    // Only the user itself (or a holder of CAP_SYS_RESOURCE) may lower its limits.
    const tasks = execFileSync("ps", ["-L", "-U", String(uid), "--no-headers"]).toString().trim().split("\n").length;
    execFileSync("prlimit", ["--pid", String(k.proc.pid), `--nproc=${tasks}:${tasks}`], { uid, gid: uid });
    await ordinaryCommandsAnswer(t);
  });

  for (const row of attackTable()) {
    test(`${row.name}, with no thread left`, async () => {
      const live = attackTable(k, page, outside).find((r) => r.name === row.name);
      const reply = await live.run();
      if (!row.runsPrograms) live.expect(reply);
      await answersSoon(k);
      assert.ok(k.proc.exitCode === null, "korvane is still running");
    });
  }
});
