// The running core through the browser host's bridge, as the page drives it:
// followed transcripts, queue saves, the clipboard and reply member order.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { openMainPage, until } from "./harness.mjs";

describe("the live core", () => {
  let k;
  let page;
  let core;
  before(async () => {
    core = await openMainPage();
    ({ k, page } = core);
  });
  after(async () => {
    await core?.close();
  });

  const invoke = (cmd, args = {}) =>
    page.evaluate(({ cmd, args }) => window.__KORVANE__.invoke(cmd, args), { cmd, args });

  // The reply's text as it crossed the socket, on a bridge connection of its own.
  const rawReply = (cmd, args = {}) =>
    page.evaluate(
      ({ token, cmd, args }) =>
        new Promise((resolve, reject) => {
          const ws = new WebSocket(`ws://${location.host}/bridge?window=main`);
          ws.onopen = () => {
            ws.send(JSON.stringify({ token }));
            ws.send(JSON.stringify({ id: 7, cmd, args }));
          };
          ws.onmessage = (m) => {
            // The background loops' events reach every socket; only the reply counts.
            if ("event" in JSON.parse(m.data)) return;
            ws.close();
            resolve(m.data);
          };
          ws.onclose = () => reject(new Error("closed without a reply"));
        }),
      { token: k.token, cmd, args },
    );

  test("a followed transcript is updated when another process appends", async () => {
    const file = path.join(k.claude, "projects/-home-dev-acme-api/s-fixture-1.jsonl");
    const args = { sessionId: "s-fixture-1", cwd: "/home/dev/acme/api" };
    await page.evaluate(() => {
      window.__updates = [];
      window.__KORVANE__.listen("transcript://update", (u) => window.__updates.push(u));
    });
    const opened = await invoke("transcript_open", args);
    assert.equal(opened.found, true);
    const line = (type, role, content, at) =>
      JSON.stringify({ type, sessionId: "s-fixture-1", timestamp: at, message: { role, content } }) + "\n";
    fs.appendFileSync(file, line("assistant", "assistant", "Looking at the login form.", "2025-12-15T12:00:05Z"));
    fs.appendFileSync(file, line("user", "user", "thanks", "2025-12-15T12:00:09Z"));
    // The followed state, once it holds the appended lines, is what the updates must build.
    const followed = await until(async () => {
      const open = await invoke("transcript_open", args);
      await invoke("transcript_close", args);
      return open.turns.length > opened.turns.length && open;
    }, "the appended lines followed");
    const applied = async () => {
      const updates = await page.evaluate(() => window.__updates.filter((u) => u.sessionId === "s-fixture-1"));
      let turns = opened.turns;
      for (const u of updates) turns = turns.slice(0, u.from).concat(u.turns);
      return turns;
    };
    await until(
      async () => JSON.stringify(await applied()) === JSON.stringify(followed.turns),
      "the updates to build the followed state",
    );
    const turns = await applied();
    assert.ok(turns.length > opened.turns.length, "the appended lines made turns");

    const again = await invoke("transcript_open", args);
    assert.deepEqual(again.turns, turns, "a second open answers the followed state");
    await invoke("transcript_close", args);
    await invoke("transcript_close", args);
    const fresh = await invoke("transcript_open", args);
    assert.deepEqual(fresh.turns, turns, "the applied updates equal a fresh read");
    await invoke("transcript_close", args);
  });

  test("a queue item the page removed stays removed; another writer's item survives", async () => {
    const read = () => JSON.parse(fs.readFileSync(path.join(k.claude, "korvane/queue/s-fixture-1.json"), "utf8"));
    const item = (id, text) => ({ id, text, createdAt: 2 });
    const save = (items) => invoke("queue_save", { sessionId: "s-fixture-1", queue: { v: 1, updatedAt: 1, items } });
    await save([item("q_x", "x")]);
    assert.deepEqual(read().items.map((i) => i.text), ["x"]);
    await save([]);
    assert.deepEqual(read().items, []);

    await save([item("q_x", "x")]);
    // Another writer adds an item the page's copy (still updatedAt 1) cannot know.
    const queue = read();
    queue.items.push({ id: "q_other", text: "from the plugin", createdAt: Date.now() });
    queue.updatedAt = Date.now();
    fs.writeFileSync(path.join(k.claude, "korvane/queue/s-fixture-1.json"), JSON.stringify(queue));
    await save([]);
    assert.deepEqual(read().items.map((i) => i.text), ["from the plugin"]);
  });

  test("clipboard_read tells what copy_text stored", async () => {
    assert.deepEqual(await invoke("clipboard_read"), { kind: "empty" });
    assert.equal(await invoke("copy_text", { text: "hello" }), null);
    assert.deepEqual(await invoke("clipboard_read"), { kind: "text" });
  });

  test("fixed-shape replies keep their declared member order", async () => {
    const snapshot = JSON.parse(await rawReply("load_snapshot"));
    assert.deepEqual(Object.keys(snapshot.ok), ["sessions", "queues", "artifacts", "requests"]);

    const repo = path.join(k.tmp, "repo");
    fs.mkdirSync(repo);
    execFileSync("git", ["init", "-q", repo]);
    const info = JSON.parse(await rawReply("workspace_info", { cwd: repo }));
    assert.deepEqual(Object.keys(info.ok), ["scripts", "port", "env", "path", "root", "worktree"]);
    assert.deepEqual(Object.keys(info.ok.scripts), ["setup", "run", "archive", "runMode", "previewUrls", "source"]);
  });
});
