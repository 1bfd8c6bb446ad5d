// The running core's workspace changes, Underway and product services through the
// browser host's bridge, as the page reaches them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { openMainPage } from "./harness.mjs";

describe("workspaces, Underway and product services in the live core", () => {
  let k;
  let page;
  let core;
  let dataDir;
  before(async () => {
    core = await openMainPage();
    ({ k, page } = core);
    dataDir = path.join(k.tmp, "data/com.korvane.desktop");
  });
  after(async () => {
    await core?.close();
  });

  // Resolves with {ok, value} or {ok: false, error} instead of throwing in the page.
  const call = (cmd, args = {}) =>
    page.evaluate(
      ({ cmd, args }) =>
        window.__KORVANE__.invoke(cmd, args).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error: String(error?.message ?? error) }),
        ),
      { cmd, args },
    );

  test("agent_changes answers the diff of a changed file in a git folder", async () => {
    const repo = path.join(k.tmp, "repo");
    fs.mkdirSync(repo);
    const git = (...args) =>
      execFileSync("git", ["-c", "user.name=T", "-c", "user.email=t@example.com", ...args], {
        cwd: repo,
        env: { ...process.env, HOME: path.join(k.tmp, "home"), GIT_CONFIG_NOSYSTEM: "1" },
      });
    git("init", "-q", "-b", "main");
    fs.writeFileSync(path.join(repo, "notes.txt"), "first\nsecond\n");
    git("add", "notes.txt");
    git("commit", "-q", "-m", "start");
    fs.writeFileSync(path.join(repo, "notes.txt"), "first\nchanged\n");

    const answer = await call("agent_changes", { cwd: repo });
    assert.ok(answer.ok, answer.error);
    assert.equal(fs.realpathSync(answer.value.root), fs.realpathSync(repo));
    const file = answer.value.files.find((f) => f.path === "notes.txt");
    assert.ok(file, JSON.stringify(answer.value.files));
    assert.equal(file.status, "modified");
    assert.equal(file.additions, 1);
    assert.equal(file.deletions, 1);
    assert.match(file.hunks, /^@@/);
    assert.match(file.hunks, /-second\n\+changed/);

    const outside = await call("agent_changes", { cwd: k.tmp });
    assert.deepEqual(outside, { ok: false, error: "This folder is not in a git repository." });
  });

  test("underway_state answers, and underway_settings saves the patch to underway.json", async () => {
    const state = await call("underway_state");
    assert.ok(state.ok, state.error);
    assert.ok(state.value === null || typeof state.value === "object");

    const changed = await call("underway_settings", { patch: { batteryFloor: 35, maxHours: 3 } });
    assert.ok(changed.ok, changed.error);
    const saved = JSON.parse(fs.readFileSync(path.join(dataDir, "underway.json"), "utf8"));
    assert.equal(saved.batteryFloor, 35);
    assert.equal(saved.maxHours, 3);

    const bad = await call("underway_settings", { patch: { batteryFloor: "low" } });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /^invalid args `patch` for command `underway_settings`/);
  });

  test("star_event records the event; a malformed one is refused", async () => {
    const answer = await call("star_event", { event: { kind: "turn" } });
    assert.ok(answer.ok, answer.error);
    const star = JSON.parse(fs.readFileSync(path.join(dataDir, "star.json"), "utf8"));
    assert.ok(star.firstSeenAt > 0, JSON.stringify(star));

    const bad = await call("star_event", { event: { kind: "lunch" } });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /unknown variant `lunch`/);
  });

  test("update_check on a build without a signing key answers why", async () => {
    const answer = await call("update_check");
    assert.deepEqual(answer, { ok: false, error: "this build has no update signing key" });
  });
});
