// What a local attacker or a careless file in the Claude folder can try against
// the real korvane in the browser host, and the sound outcome of each: nothing
// outside the fixture changed, the error texts, bounded memory, and the program
// answering an ordinary command afterwards.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startKorvane } from "./harness.mjs";
import { bridge, wsConnect } from "./ws.mjs";

// Liveness bound of the ordinary command after each attack (generous for a loaded machine).
const ALIVE_MS = 2000;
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

function deep(depth) {
  return "[".repeat(depth) + "]".repeat(depth);
}

async function answersSoon(k) {
  const b = await bridge(k.port, k.token);
  try {
    const started = Date.now();
    const reply = await Promise.race([
      b.call("dev_env"),
      new Promise((_, reject) => setTimeout(() => reject(new Error("no answer in time")), ALIVE_MS)),
    ]);
    assert.ok("ok" in reply, JSON.stringify(reply));
    return Date.now() - started;
  } finally {
    b.close();
  }
}

describe("attacks on the browser host", () => {
  let k;
  let outside;
  let page;
  before(async () => {
    k = await startKorvane();
    outside = path.join(k.tmp, "outside");
    fs.mkdirSync(path.join(outside, "important"), { recursive: true });
    fs.writeFileSync(path.join(outside, "important", "keep.txt"), "keep");
    const kd = path.join(k.claude, "korvane");
    fs.mkdirSync(path.join(kd, "queue"), { recursive: true });
    fs.symlinkSync(outside, path.join(kd, "artifacts", "evil"));
    fs.writeFileSync(path.join(kd, "queue", "victim.sent.json"), '{"sent":[]}');
    // Planted files: deep JSON, FIFOs, a link to a device.
    fs.writeFileSync(path.join(kd, "sessions", "deep.json"), deep(100000));
    fs.writeFileSync(path.join(kd, "queue", "deep.json"), deep(100000));
    execFileSync("mkfifo", [path.join(kd, "sessions", "f.json"), path.join(kd, "queue", "f.json")]);
    fs.symlinkSync("/dev/zero", path.join(kd, "queue", "zero.json"));
    const project = path.join(k.claude, "projects", "-tmp-fifo");
    fs.mkdirSync(project, { recursive: true });
    execFileSync("mkfifo", [path.join(project, "fifo-session.jsonl")]);
    page = await bridge(k.port, k.token);
  });
  after(async () => {
    page?.close();
    await k?.stop();
  });

  const table = [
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
      run: () => rawDeep("host:emit"),
      expect: (r) => assert.equal(r.error, "protocol error: nesting deeper than 512 levels"),
    },
    {
      name: "queue_save of a queue nested 100,000 deep",
      run: () => rawDeep("queue_save"),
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
      name: "frontend_log of 1 MiB",
      run: () => page.call("frontend_log", { level: "info", message: "y".repeat(1 << 20) }),
      expect: (r) => {
        assert.deepEqual(r, { id: r.id, ok: null });
        assert.match(k.stderr(), /\[cut: 65536 of 1048576 bytes\]/);
      },
    },
  ];

  // A request whose args nest 100,000 deep, sent as raw text.
  async function rawDeep(cmd) {
    const ws = await wsConnect(k.port);
    ws.sendText(JSON.stringify({ token: k.token }));
    ws.sendText(`{"id":77,"cmd":"${cmd}","args":{"sessionId":"s1","event":"x","payload":${deep(100000)},"queue":${deep(100000)}}}`);
    const reply = await nextReply(ws);
    ws.close();
    return reply;
  }

  for (const row of table) {
    test(row.name, async () => {
      row.expect(await row.run());
      await answersSoon(k);
    });
  }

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
