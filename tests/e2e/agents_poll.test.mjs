// The agents poll with the real Claude Code, run offline against the Messages
// API stand-in, over a short day of background sessions: two start, one ends,
// one is restarted and one is handed off. After each step the list korvane sends
// the page is the one `claude agents --json` itself gives (what a poll asking on
// every pass showed), within two passes; while nothing changes, the passes go by
// without claude being run at all. `claude` here is the pinned program behind a
// line of shell that notes each run.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import util from "node:util";
import { after, before, describe, test } from "node:test";
import { startMessagesApi } from "../messages_api/server.mjs";
import { startKorvane, until } from "./harness.mjs";
import { claudeBin, prepareClaudeFolder, realClaudeEnv, runClaude, stopClaude } from "./real_claude.mjs";
import { bridge } from "./ws.mjs";

describe("the agents poll with the real Claude Code", () => {
  let api, k, b, work, shim, runsLog;
  const lists = () => b.events.filter((e) => e.event === "korvane://agents" || e.event === "korvane://agents-read");
  // The list the page holds: the payload of the last korvane://agents.
  const shown = () => b.events.filter((e) => e.event === "korvane://agents").at(-1)?.payload ?? [];
  const ids = (list) => list.map((a) => a.sessionId).sort();
  const runs = () => (fs.existsSync(runsLog) ? fs.readFileSync(runsLog, "utf8").split("\n").filter((l) => l.startsWith("agents")).length : 0);
  const claude = (...args) => runClaude(k.claude, api, args, work);
  const truth = () => JSON.parse(claude("agents", "--json"));

  // Waits until the page's list holds the sessions claude lists, and says how
  // many passes that took after the step.
  async function settles(what) {
    const passesBefore = lists().length;
    let expected;
    await until(() => {
      expected = ids(truth());
      return JSON.stringify(ids(shown())) === JSON.stringify(expected);
    }, what, 90000).catch((e) => {
      throw new Error(`${e.message}; claude: ${JSON.stringify(expected)}, shown: ${JSON.stringify(ids(shown()))}`);
    });
    return { sessions: expected, passes: lists().length - passesBefore };
  }

  before(async () => {
    api = await startMessagesApi();
    const bin = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-claude-runs-"));
    runsLog = path.join(bin, "runs.log");
    shim = path.join(bin, "claude");
    fs.writeFileSync(shim, `#!/bin/sh\necho "$*" >> '${runsLog}'\nexec '${claudeBin}' "$@"\n`, { mode: 0o755 });
    k = await startKorvane({
      env: { ...realClaudeEnv(api), KORVANE_HOST: "web", FAKE_SHELL_PATH: `${bin}:/usr/bin:/bin` },
      setup: (claudeDir) => {
        work = path.join(path.dirname(claudeDir), "work");
        fs.mkdirSync(work);
        prepareClaudeFolder(claudeDir, [work]);
        // The stand-in is the sessions' gateway: set where a restart finds it too.
        const settings = path.join(claudeDir, "settings.json");
        const { ANTHROPIC_BASE_URL, ANTHROPIC_API_KEY } = realClaudeEnv(api);
        const kept = JSON.parse(fs.readFileSync(settings, "utf8"));
        fs.writeFileSync(settings, JSON.stringify({ ...kept, env: { ...kept.env, ANTHROPIC_BASE_URL, ANTHROPIC_API_KEY } }));
      },
    });
    b = await bridge(k.port, k.token, { window: "main" });
  });

  after(async () => {
    b?.close();
    if (k) stopClaude(k.claude, api);
    // Claude Code's daemon may still be writing its last files as they go.
    await k?.stop().catch(() => {});
    await api?.close();
    if (shim) fs.rmSync(path.dirname(shim), { recursive: true, force: true });
  });

  test("the page's list follows claude's through starts, an end, a restart and a hand-off", async () => {
    await until(() => lists().length > 0, "the first agent list");
    const started = (out) => /\u00b7 (?:\x1b\[[0-9;]*m)?([0-9a-f]{8})/.exec(out)[1];
    const jobs = {};
    for (const name of ["morning", "noon"]) {
      jobs[name] = started(claude("--bg", "-n", name, `hello ${name}`));
      const step = await settles(`${name} listed`);
      assert.ok(step.passes <= 2, `${name} came ${step.passes} passes after its start`);
    }
    const sessionOf = (job) => truth().find((a) => a.id === job).sessionId;

    // A quiet stretch, once both finished their first turn and the files that
    // wrote were read: three passes, and claude is not asked on each.
    await until(() => truth().every((a) => a.status === "idle"), "both agents idle", 90000);
    // Claude Code's own entries pass korvane's check of each one as they stand
    // (korvane only adds each agent's version).
    let answered;
    await until(async () => {
      answered = (await b.call("list_agents")).ok.map(({ version, ...entry }) => entry);
      return util.isDeepStrictEqual(answered, truth());
    }, "list_agents answers claude's own entries").catch((e) => {
      throw new Error(`${e.message}; claude: ${JSON.stringify(truth())}, answered: ${JSON.stringify(answered)}`);
    });
    await until(async () => {
      const [before, from] = [runs(), lists().length];
      await until(() => lists().length > from, "a pass");
      return runs() === before;
    }, "a pass without a run", 90000);
    const quietRuns = runs();
    const quietFrom = lists().length;

    await until(() => lists().length >= quietFrom + 3, "three quiet passes");
    // Asked on every pass, claude would have run three times; a late write of
    // the sessions' first turn may still cost one run.
    assert.ok(runs() - quietRuns <= 1, `claude ran ${runs() - quietRuns} times in three quiet passes`);
    assert.ok(lists().slice(quietFrom).every((e) => e.event === "korvane://agents-read"));

    // The morning session ends.
    const morning = sessionOf(jobs.morning);
    claude("stop", jobs.morning);
    const ended = await settles("the ended session gone");
    assert.ok(!ended.sessions.includes(morning));
    assert.ok(ended.passes <= 2, `the end came ${ended.passes} passes after it`);

    // The noon session is restarted through korvane: it runs on under its id.
    const noon = sessionOf(jobs.noon);
    assert.equal((await b.call("agent_restart", { sessionId: noon })).ok, null);
    const done = await until(
      () => b.events.find((e) => e.event === "korvane://restart-done" && e.payload.sessionId === noon),
      "the restart",
      90000,
    );
    assert.equal(done.payload.error, null);
    assert.ok((await settles("the restarted session listed")).sessions.includes(noon));

    // The ended morning session is handed off: it resumes as a background job under a new id.
    assert.equal((await b.call("handoff_start", { sessionId: morning, name: "morning", cwd: work })).ok, null);
    const handed = await until(
      () => b.events.find((e) => e.event === "korvane://handoff-done" && e.payload.from === morning),
      "the hand-off",
      90000,
    );
    const last = await settles("the handed-off session listed");
    assert.ok(last.sessions.includes(handed.payload.to), JSON.stringify(handed.payload));
  });
});
