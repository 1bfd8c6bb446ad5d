// What a page's connection to the real korvane (browser host) keeps and costs:
// a large answer while records change, a page that sends without reading, what
// a page that went away had asked for, and terminal output paced page by page.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startKorvane, until } from "./harness.mjs";
import { bridge } from "./ws.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MB = 1024 * 1024;

function procStatus(pid, field) {
  const text = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(text)[1]);
}
const rssMb = (pid) => procStatus(pid, "VmRSS") / 1024;
const threadCount = (pid) => procStatus(pid, "Threads");

const BIG = "s-big-answer";
const FOLLOWED = 40;
const stamp = "2025-11-03T09:14:02.101Z";

/** A transcript of `turns` long answers, and a record so korvane knows the session. */
function writeTranscript(claude, sessionId, cwd, turns, words) {
  const dir = path.join(claude, "projects", cwd.replace(/\//g, "-"));
  fs.mkdirSync(dir, { recursive: true });
  const text = "word ".repeat(words);
  const lines = [];
  for (let i = 0; i < turns; i++) {
    // A prompt of its own for each answer: one turn keeps only the start of a long reply.
    lines.push(
      JSON.stringify({ type: "user", sessionId, cwd, uuid: `u-${i}`, timestamp: stamp, message: { role: "user", content: "Write it all out." } }),
    );
    lines.push(
      JSON.stringify({
        type: "assistant",
        sessionId,
        cwd,
        uuid: `a-${i}`,
        timestamp: stamp,
        message: { id: `msg_${i}`, type: "message", role: "assistant", model: "claude-sonnet-4-5-20250929", content: [{ type: "text", text: `${i} ${text}` }] },
      }),
    );
  }
  fs.writeFileSync(path.join(dir, `${sessionId}.jsonl`), lines.join("\n") + "\n");
}

function writeRecord(claude, sessionId, extra = {}) {
  const dir = path.join(claude, "korvane", "sessions");
  fs.mkdirSync(dir, { recursive: true });
  const now = Date.now();
  const record = { sessionId, cwd: "/home/dev/changing", project: "changing", name: "changing", status: "working", startedAt: now, updatedAt: now, ...extra };
  const tmp = path.join(dir, `.${sessionId}.tmp`);
  fs.writeFileSync(tmp, JSON.stringify(record));
  fs.renameSync(tmp, path.join(dir, `${sessionId}.json`));
}

describe("a page's connection to korvane", () => {
  let k;
  before(async () => {
    k = await startKorvane({
      setup: (claude) => {
        writeTranscript(claude, BIG, "/home/dev/big", 1500, 4000); // an answer of about 30 MB
        for (let i = 0; i < FOLLOWED; i++) writeTranscript(claude, `s-follow-${i}`, "/home/dev/follow", 2, 10);
      },
    });
  });
  after(async () => {
    await k?.stop();
  });

  test("a 30 MB answer while records change never costs the page its connection", async () => {
    let n = 0;
    const writer = setInterval(() => writeRecord(k.claude, "s-changing", { name: `changing ${n++}` }), 300);
    const b = await bridge(k.port, k.token);
    try {
      for (let attempt = 0; attempt < 20; attempt++) {
        const answer = b.call("transcript_open", { sessionId: BIG, cwd: "/home/dev/big" });
        // The page is busy a while (as a browser parsing a large answer): what
        // comes meanwhile waits behind the answer.
        b.ws.socket.pause();
        await sleep(1000);
        b.ws.socket.resume();
        const reply = await answer;
        assert.ok(reply.ok, `attempt ${attempt}: ${JSON.stringify(reply).slice(0, 200)}`);
        if (attempt === 0) assert.ok(reply.ok.turns.length > 0 && JSON.stringify(reply.ok).length > 25e6);
        assert.deepEqual(await b.call("transcript_close", { sessionId: BIG }), { id: reply.id + 1, ok: null });
      }
      assert.equal(b.ws.closed, null);
      assert.ok(b.events.some((e) => e.event === "korvane://delta"), "records changed meanwhile");
    } finally {
      clearInterval(writer);
      b.close();
    }
  });

  test("a page that sends without reading holds bounded memory and gets every answer once it reads", async () => {
    const start = rssMb(k.proc.pid);
    const b = await bridge(k.port, k.token);
    await b.call("dev_env");
    b.ws.socket.pause();
    const N = 200000;
    const answers = [];
    for (let i = 0; i < N; i++) answers.push(b.call("dev_env"));
    // The program stops reading the page's calls while their answers wait.
    let last = -1;
    await until(async () => {
      const left = b.ws.socket.writableLength;
      const still = left > 0 && left === last;
      last = left;
      await sleep(500);
      return still;
    }, "korvane to stop reading the calls");
    const held = rssMb(k.proc.pid) - start;
    b.ws.socket.resume();
    const replies = await Promise.all(answers);
    assert.equal(replies.filter((r) => r.ok).length, N);
    assert.equal(b.ws.closed, null);
    assert.ok(held < 100, `held ${held.toFixed(0)} MB while the page read nothing`);
    b.close();
  });

  test("what a page that went away had asked for is released", async () => {
    const before = threadCount(k.proc.pid);
    const b = await bridge(k.port, k.token);
    for (let i = 0; i < FOLLOWED; i++) {
      const r = await b.call("transcript_open", { sessionId: `s-follow-${i}`, cwd: "/home/dev/follow" });
      assert.ok(r.ok?.found, JSON.stringify(r));
    }
    assert.ok(threadCount(k.proc.pid) >= before + FOLLOWED / 2, "every followed transcript has its thread");
    b.close(); // gone without closing them
    await until(() => threadCount(k.proc.pid) <= before + 2, "the followers of the page that went to end", 20000);

    // A site whose icons answer slowly: the page that asked goes while one is fetched.
    let asked = 0;
    let stopped = 0;
    const site = http.createServer((req, res) => {
      if (req.url === "/") {
        const links = Array.from({ length: 30 }, (_, i) => `<link rel="icon" href="/i${i}.png">`).join("");
        res.end(`<html><head>${links}</head></html>`);
        return;
      }
      asked++;
      req.on("close", () => {
        if (!res.writableEnded) stopped++;
      });
      setTimeout(() => res.writableEnded || res.destroyed || res.end("not an icon"), 2000);
    });
    await new Promise((r) => site.listen(0, "127.0.0.1", r));
    try {
      const page = await bridge(k.port, k.token);
      page.call("fetch_favicon", { url: `http://127.0.0.1:${site.address().port}/` }).catch(() => {});
      await until(() => asked >= 1, "the first icon asked for");
      page.close();
      await until(() => stopped >= 1, "the fetch under way to stop");
      assert.ok(asked <= 2, `${asked} icons asked for`);
    } finally {
      site.closeAllConnections();
      site.close();
    }
  });

  test("a slow page does not slow terminal output for a page that keeps up", async () => {
    const slow = await bridge(k.port, k.token);
    const fast = await bridge(k.port, k.token);
    let fastBytes = 0;
    const counted = fast.events.push.bind(fast.events);
    fast.events.push = (e) => {
      if (e.event === "pty://data" && e.payload?.key === "flood2") fastBytes += e.payload.data.length;
      return e.event === "pty://data" ? fast.events.length : counted(e);
    };
    assert.equal((await slow.call("pty_open", { key: "flood2", argv: ["yes", "output for every page"], cwd: k.tmp, cols: 80, rows: 24 })).ok, true);
    assert.equal((await fast.call("pty_open", { key: "flood2", argv: ["yes"], cwd: k.tmp, cols: 80, rows: 24 })).ok, false);
    slow.ws.socket.pause(); // reads nothing from here on
    await until(() => fastBytes > 64 * MB, "the page that keeps up to get far more than the slow one holds", 60000);
    slow.ws.socket.resume();
    await until(() => slow.events.some((e) => e.event === "host:resync"), "the slow page to be told to catch up", 60000);
    assert.equal((await fast.call("pty_kill", { key: "flood2" })).ok, null);
    assert.equal(slow.ws.closed, null);
    assert.equal(fast.ws.closed, null);
    slow.close();
    fast.close();
  });
});
