// Files the core reads and writes when they are damaged, huge, unreadable or
// cannot be written: through the running browser host, as the page drives it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { ended, startKorvane, until } from "./harness.mjs";
import { fakeClaudeEnv, listAsJobs, makeHome, sessionRecords, skipTour, startOn, writeSessions } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";
import { bridge } from "./ws.mjs";

/** korvane's browser host with a logged-in bridge; `call` answers the reply's value or throws its error. */
async function startCore(options = {}) {
  const k = await startKorvane({ ...options, env: { KORVANE_HOST: "web", ...options.env } });
  const b = await bridge(k.port, k.token, { window: "main" });
  return {
    k,
    b,
    data: path.join(k.tmp, "data", "com.korvane.desktop"),
    reply: (cmd, args = {}) => b.call(cmd, args),
    async call(cmd, args = {}) {
      const r = await b.call(cmd, args);
      if ("error" in r) throw new Error(r.error);
      return r.ok;
    },
    async stop() {
      b.close();
      await k.stop();
    },
  };
}

const DAMAGE = [
  ["truncated", '{"items":[{"id":"q1","te'],
  ["garbage", Buffer.from([0xff, 0xfe, 0x00, 0x41, 0x7b])],
  ["empty", ""],
  ["of the wrong type", "[1,2,3]"],
];

describe("damaged files", () => {
  let core;
  before(async () => {
    core = await startCore();
  });
  after(async () => {
    await core?.stop();
  });

  test("every writer keeps a file it cannot read aside before replacing it", async () => {
    const queue = path.join(core.k.claude, "korvane/queue/s-damaged.json");
    const writers = [
      ["queue_save", queue, { sessionId: "s-damaged", queue: { items: [{ id: "new", text: "t" }] } }],
      ["grid_state_save", path.join(core.data, "grids.json"), { id: "grid-1", state: { layout: "2v", panes: [] } }],
      ["ui_state_save", path.join(core.data, "ui-state.json"), { state: { onboarded: true } }],
      ["order_save", path.join(core.data, "sidebar-order.json"), { order: { projects: [] } }],
      ["underway_settings", path.join(core.data, "underway.json"), { patch: { autoResume: true } }],
    ];
    const table = [];
    for (const [cmd, file, args] of writers) {
      for (const [kind, bytes] of DAMAGE) {
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.writeFileSync(file, bytes);
        const reply = await core.reply(cmd, args);
        const aside = `${file}.unreadable`;
        const kept = fs.existsSync(aside) && Buffer.compare(fs.readFileSync(aside), Buffer.from(bytes)) === 0;
        const now = fs.readFileSync(file, "utf8");
        table.push({ cmd, kind, answer: "error" in reply ? reply.error : "ok", kept, replaced: now !== String(bytes) });
        fs.rmSync(aside, { force: true });
      }
    }
    console.log("damaged-file table:\n" + table.map((r) => `  ${r.cmd} / ${r.kind}: ${r.answer}, kept aside: ${r.kept}`).join("\n"));
    assert.deepEqual(
      table.filter((r) => r.answer !== "ok" || !r.kept || !r.replaced),
      [],
      "each save answers, keeps the damaged file aside and then writes",
    );
    assert.match(core.k.stderr(), /s-damaged\.json could not be read; kept as .*s-damaged\.json\.unreadable/);
  });

  test("a save that cannot be written answers an error, and the setting stays as it is on disk", async () => {
    const before = (await core.call("underway_state")).settings;
    // A folder where the file should be.
    for (const name of ["underway.json", "grids.json"]) {
      fs.rmSync(path.join(core.data, name), { force: true });
      fs.mkdirSync(path.join(core.data, name));
    }
    const underway = await core.reply("underway_settings", { patch: { autoResume: !before.autoResume } });
    assert.match(underway.error ?? "", /^The setting was not kept: /);
    assert.deepEqual((await core.call("underway_state")).settings, before, "the card shows what is on disk");
    const grid = await core.reply("grid_state_save", { id: "grid-1", state: { layout: "4" } });
    assert.ok("error" in grid, "grid_state_save answers an error");
    for (const name of ["underway.json", "grids.json"]) fs.rmSync(path.join(core.data, name), { recursive: true });
  });
});

describe("a full disk", () => {
  // The data folder and the shared folder on a small tmpfs of their own; only where
  // the test may mount one (as root).
  let core;
  const mounts = [];
  const mount = (dir) => {
    fs.mkdirSync(dir, { recursive: true });
    execFileSync("mount", ["-t", "tmpfs", "-o", "size=256k", "tmpfs", dir]);
    mounts.push(dir);
  };
  const fill = (dir) => {
    const fd = fs.openSync(path.join(dir, "filler"), "w");
    try {
      for (;;) fs.writeSync(fd, Buffer.alloc(4096, 120));
    } catch (e) {
      if (e.code !== "ENOSPC") throw e;
    } finally {
      fs.closeSync(fd);
    }
  };
  let mountable = process.getuid?.() === 0;
  before(async () => {
    if (!mountable) return;
    core = await startCore({
      setup: (claude) => {
        try {
          mount(path.join(claude, "korvane/queue"));
          mount(path.join(path.dirname(claude), "data", "com.korvane.desktop"));
        } catch {
          mountable = false;
        }
      },
    });
  });
  after(async () => {
    core?.b.close();
    await core?.k.quit();
    for (const dir of mounts.reverse()) execFileSync("umount", ["-l", dir]);
    if (core) fs.rmSync(core.k.tmp, { recursive: true, force: true });
  });

  test("every save answers an error and no already-sent item becomes due", async (t) => {
    if (!mountable) return t.skip("no tmpfs can be mounted here (not root)");
    const queues = path.join(core.k.claude, "korvane/queue");
    // An item the plugin sent, with 250 later sends: the record of the item is
    // past the newest 200.
    const sent = [{ id: "deploy", at: 1 }, ...Array.from({ length: 250 }, (_, i) => ({ id: `old-${i}`, at: 1000 + i }))];
    fs.writeFileSync(path.join(queues, "s-old.sent.json"), JSON.stringify({ sent }));
    fs.writeFileSync(path.join(queues, "s-old.json"), JSON.stringify({ items: [{ id: "deploy", text: "deploy to production" }] }));
    fill(queues);
    fill(core.data);
    const answers = {};
    for (const [cmd, args] of [
      ["queue_move", { from: "s-old", to: "s-new" }],
      ["queue_save", { sessionId: "s-other", queue: { items: [] } }],
      ["ui_state_save", { state: { onboarded: true } }],
      ["grid_state_save", { id: "grid-1", state: { layout: "2v" } }],
      ["underway_settings", { patch: { autoResume: true } }],
    ]) {
      const r = await core.reply(cmd, args);
      answers[cmd] = r.error ?? "ok";
    }
    console.log("full-disk answers:", answers);
    for (const [cmd, answer] of Object.entries(answers)) assert.match(answer, /No space left on device/, cmd);
    // The queue stayed whole with its sent log.
    assert.ok(fs.existsSync(path.join(queues, "s-old.json")) && fs.existsSync(path.join(queues, "s-old.sent.json")));
    assert.ok(!fs.existsSync(path.join(queues, "s-new.json")));
  });
});

describe("the snapshot", () => {
  test("a queue folder that cannot be read leaves the agents listed and names the folder", async (t) => {
    // As another user: mode 000 stops nobody running as root, and only root can
    // start the core as another user.
    if (process.getuid?.() !== 0) return t.skip("needs root to run the core as another user");
    const core = await startCore({
      uid: 65534,
      setup: (claude) => fs.mkdirSync(path.join(claude, "korvane/queue"), { recursive: true }),
    });
    try {
      const queue = path.join(core.k.claude, "korvane/queue");
      fs.chmodSync(queue, 0);
      const snapshot = await core.call("load_snapshot");
      assert.ok(snapshot.sessions.some((s) => s.sessionId === "s-fixture-1"), "the agents stay listed");
      assert.deepEqual(snapshot.queues, {});
      assert.equal(snapshot.errors.length, 1);
      assert.ok(snapshot.errors[0].startsWith(`${queue}: Permission denied`), snapshot.errors[0]);
      fs.chmodSync(queue, 0o700);
      assert.equal((await core.call("load_snapshot")).errors, undefined);
    } finally {
      await core.stop();
    }
  });

  test("a full sessions folder answers each good record once with its transcript mark, bad files left out", async () => {
    // Read whole at start on several threads, and sent in many pieces: what
    // arrives must be exactly the records the files hold.
    const expected = new Map();
    const setup = (claude) => {
      const sessions = path.join(claude, "korvane/sessions");
      const outside = path.join(claude, "outside.json");
      fs.writeFileSync(outside, JSON.stringify({ sessionId: "outside" }));
      const transcript = (project, id) => {
        fs.mkdirSync(path.join(claude, "projects", project), { recursive: true });
        fs.writeFileSync(path.join(claude, "projects", project, `${id}.jsonl`), "{}\n");
      };
      for (let i = 0; i < 700; i++) {
        const id = `many-${i}`;
        const file = path.join(sessions, `${id}.json`);
        const record = { sessionId: id, cwd: `/work/p${i % 40}`, name: `agent ${i} «${"x".repeat(i % 7)}»`, n: i, nested: { at: [i, null, true] } };
        const bad = i % 50;
        if (bad === 7) fs.writeFileSync(file, JSON.stringify(record).slice(0, 30));
        else if (bad === 13) fs.writeFileSync(file, JSON.stringify([record]));
        else if (bad === 21) fs.symlinkSync(outside, file);
        else if (bad === 33) fs.writeFileSync(file, Buffer.concat([Buffer.from('{"sessionId":"'), Buffer.from([0xff]), Buffer.from('"}')]));
        else if (bad === 41) fs.linkSync(outside, file);
        else {
          fs.writeFileSync(file, JSON.stringify(record, null, i % 2 ? 2 : 0));
          // In its own project folder, in another one, or nowhere.
          if (i % 3 === 0) transcript(`-work-p${i % 40}`, id);
          if (i % 3 === 1) transcript("-elsewhere", id);
          expected.set(id, { ...record, hasTranscript: i % 3 !== 2 });
        }
      }
    };
    const core = await startCore({ setup });
    try {
      for (let round = 0; round < 2; round++) {
        const { sessions } = await core.call("load_snapshot");
        const ours = sessions.filter((r) => r.sessionId?.startsWith("many-"));
        assert.equal(ours.length, expected.size, `round ${round}`);
        for (const record of ours) assert.deepEqual(record, expected.get(record.sessionId));
      }
    } finally {
      await core.stop();
    }
  });

  test("a shared-folder file past the cap is skipped unread and named", async () => {
    const core = await startCore();
    try {
      const timed = async () => {
        const started = Date.now();
        const snapshot = await core.call("load_snapshot");
        return { snapshot, took: Date.now() - started };
      };
      const anchor = await timed();
      // Sparse: sized past the cap without the disk it names.
      const huge = [
        path.join(core.k.claude, "korvane/queue/s-huge.sent.json"),
        path.join(core.k.claude, "korvane/queue/s-huge.json"),
        path.join(core.k.claude, "korvane/sessions/s-huge.json"),
      ];
      for (const [i, file] of huge.entries()) {
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.closeSync(fs.openSync(file, "w"));
        fs.truncateSync(file, (i === 2 ? 3 * 1024 : 100) * 1024 * 1024);
      }
      for (let round = 0; round < 2; round++) {
        const { snapshot, took } = await timed();
        assert.ok(took < anchor.took + 1000, `${took} ms against ${anchor.took} ms without the files`);
        assert.deepEqual(Object.keys(snapshot.queues), []);
        assert.ok(snapshot.sessions.some((r) => r.sessionId === "s-fixture-1"));
      }
      // Named once each, however often the snapshot is read.
      for (const file of huge) {
        const lines = core.k.stderr().split("\n").filter((l) => l.startsWith(`${file} skipped: file larger than`));
        assert.equal(lines.length, 1, file);
      }
    } finally {
      await core.stop();
    }
  });

  test("a huge handoffs.json does not hold the first call", async () => {
    // The anchor: the same start without the file.
    const firstCall = async (setup) => {
      const started = Date.now();
      const core = await startCore({ setup });
      await core.call("handoff_list");
      const took = Date.now() - started;
      const stderr = core.k.stderr();
      await core.stop();
      return { took, stderr };
    };
    const anchor = await firstCall();
    for (const mib of [60, 100]) {
      const record = JSON.stringify({ sessionId: "s", name: "n".repeat(1000), cwd: "/w", requestedAt: 1, state: "requested" });
      const count = Math.ceil((mib << 20) / (record.length + 1));
      const huge = await firstCall((claude) => {
        const data = path.join(path.dirname(claude), "data", "com.korvane.desktop");
        fs.mkdirSync(data, { recursive: true });
        fs.writeFileSync(path.join(data, "handoffs.json"), `[${Array(count).fill(record).join(",")}]`);
      });
      assert.ok(huge.took < anchor.took + 1000, `${mib} MiB: ${huge.took} ms against ${anchor.took} ms without the file`);
      assert.match(huge.stderr, /handoffs\.json skipped: file larger than/);
    }
  });
});

describe("records of the wrong shape in the page", () => {
  const good = sessionRecords(7);
  // Each a live agent of its own whose record has one member of the wrong type.
  const bad = [
    ["rateLimits", 7],
    ["subagents", 5],
    ["lastReply", { text: "hi" }],
    ["commands", {}],
  ].map(([member, value], i) => ({ ...sessionRecords(1)[0], sessionId: `s-bad-${member}`, name: `bad ${member} ${i}`, status: "idle", [member]: value }));
  const suite = pageSuite(async (home) => {
    writeSessions(home.claude, [...good, ...bad]);
    listAsJobs(home.claude, [...good, ...bad]);
    // A queue whose items are no list.
    fs.mkdirSync(path.join(home.claude, "korvane/queue"), { recursive: true });
    fs.writeFileSync(path.join(home.claude, "korvane/queue", `${good[0].sessionId}.json`), JSON.stringify({ items: 5 }));
    skipTour(home);
    return fakeClaudeEnv();
  });

  test("every good agent is shown beside a record of each wrong type, and each opens", async () => {
    const page = await suite.browser.context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.setViewportSize({ width: 1300, height: 860 });
    await page.goto(suite.korvane.url);
    const ids = [...good, ...bad].filter((r) => r.status !== "ended" && Date.now() - r.updatedAt < 60_000).map((r) => r.sessionId);
    await until(async () => (await page.locator("[data-row]").count()) >= ids.length, "every row", 20000);
    for (const id of ids) assert.equal(await page.locator(`[data-row="${id}"]`).count(), 1, id);
    for (const r of bad) {
      await page.locator(`[data-row="${r.sessionId}"]`).click();
      await until(async () => (await page.locator("h1").first().innerText()) === r.name, `the pane of ${r.sessionId}`);
    }
    assert.equal(await page.getByText(/ failed$/).count(), 0, "no view failed");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("queue moves cut by kill -9", () => {
  const IDS = ["s-a", "s-b", "s-c", "s-d"];
  let home;
  before(() => {
    home = makeHome();
  });
  after(() => home?.remove());

  const queues = () => path.join(home.claude, "korvane/queue");
  const readJson = (file) => JSON.parse(fs.readFileSync(file, "utf8"));
  const sentLog = (id) => {
    const file = path.join(queues(), `${id}.sent.json`);
    return fs.existsSync(file) ? readJson(file).sent : [];
  };
  // As the plugin writes a queue whose one item it sent long ago (250 later sends
  // push its record past the newest 200): the sent log first.
  const seed = (id, item) => {
    const sent = [{ id: item, at: 1 }, ...Array.from({ length: 250 }, (_, i) => ({ id: `${id}-old-${i}`, at: 1000 + i }))];
    fs.writeFileSync(path.join(queues(), `${id}.sent.json`), JSON.stringify({ sent }));
    fs.writeFileSync(path.join(queues(), `${id}.json`), JSON.stringify({ items: [{ id: item, text: "deploy to production" }] }));
  };
  // Items of a queue whose record is not in the queue's own sent log: the
  // scheduler would send them again. And items found in two queues.
  const faults = () => {
    const due = [];
    const twice = [];
    const seen = new Set();
    for (const name of fs.readdirSync(queues())) {
      if (!name.endsWith(".json") || name.endsWith(".sent.json") || name.startsWith(".")) continue;
      const id = name.slice(0, -5);
      const sent = new Set(sentLog(id).map((e) => e.id));
      for (const item of readJson(path.join(queues(), name)).items) {
        if (seen.has(item.id)) twice.push(item.id);
        seen.add(item.id);
        if (!sent.has(item.id)) due.push(`${item.id} in ${id}`);
      }
    }
    return { due, twice };
  };

  test("no already-sent item becomes due, whenever the core is killed", async () => {
    fs.mkdirSync(queues(), { recursive: true });
    const rounds = [];
    let fresh = 0;
    for (let round = 0; round < 45; round++) {
      // A new queue beside the one the moves have merged everything into.
      const free = IDS.filter((id) => !fs.existsSync(path.join(queues(), `${id}.json`)) && !fs.existsSync(path.join(queues(), `${id}.sent.json`)));
      if (free.length > 0) seed(free[0], `item-${fresh++}`);
      const korvane = await startOn(home);
      const { port, hash } = new URL(korvane.url);
      const b = await bridge(Number(port), hash.slice("#token=".length));
      let moves = 0;
      let running = true;
      const mover = (async () => {
        while (running) {
          const from = IDS[Math.floor(Math.random() * 4)];
          const to = IDS[Math.floor(Math.random() * 4)];
          if (from === to) continue;
          const r = await b.call("queue_move", { from, to }).catch(() => null);
          if (r) moves++;
        }
      })();
      const target = 1 + Math.floor(Math.random() * 40);
      await until(async () => moves >= target, "moves under way", 20000);
      korvane.proc.kill("SIGKILL");
      running = false;
      await ended(korvane.proc);
      b.close();
      await mover;
      const { due, twice } = faults();
      const cut = fs.readdirSync(queues()).filter((n) => n.endsWith(".tmp")).length;
      rounds.push({ round, moves, cut, due: due.length, twice: twice.length });
      // At the instant of the kill no sent item is due; a merge cut before its
      // source was removed leaves an item in two queues until the next start.
      assert.deepEqual(due, [], `after kill ${round + 1}`);
      for (const n of fs.readdirSync(queues())) if (n.endsWith(".tmp")) fs.rmSync(path.join(queues(), n));
    }
    const last = await startOn(home);
    await until(() => faults().twice.length === 0, "the start finishing cut merges");
    assert.deepEqual(faults().due, []);
    await last.quit();
    console.log(
      `kill table: ${rounds.length} kills, ${rounds.reduce((n, r) => n + r.moves, 0)} moves answered, ` +
        `${rounds.filter((r) => r.cut).length} kills left a write cut in flight, ` +
        `${rounds.reduce((n, r) => n + r.due, 0)} sent items due, ${rounds.reduce((n, r) => n + r.twice, 0)} items in two queues at a kill (none after the next start)`,
    );
  });
});
