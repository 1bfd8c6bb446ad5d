// Underway's panel and the star invitation in Chromium against the real browser
// host, and the swap of a staged update when the real korvane quits.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { folderEnv, korvaneBin, spawnKorvane, until } from "./harness.mjs";
import { fakeClaudeEnv, writeSessions } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";

const readJson = (file) => JSON.parse(fs.readFileSync(file, "utf8"));
const write = (file, text) => {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
};

describe("Underway panel", () => {

  const suite = pageSuite(async (home) => {
    // A laptop on battery at 57 %, one thermal zone past its "hot" trip point.
    const sys = path.join(home.tmp, "sys");
    const bat = path.join(sys, "class/power_supply/BAT0");
    for (const [f, v] of Object.entries({ type: "Battery", capacity: "57", status: "Discharging" })) {
      write(path.join(bat, f), `${v}\n`);
    }
    write(path.join(sys, "class/power_supply/AC/type"), "Mains\n");
    write(path.join(sys, "class/power_supply/AC/online"), "0\n");
    const zone = path.join(sys, "class/thermal/thermal_zone0");
    write(path.join(zone, "temp"), "91000\n");
    write(path.join(zone, "trip_point_0_type"), "hot\n");
    write(path.join(zone, "trip_point_0_temp"), "90000\n");
    write(path.join(home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));
    return { KORVANE_SYSFS: sys };
  });

  test("shows the card of the machine's facts, and its switches change underway.json", async () => {
    const page = await suite.browser.context.newPage();
    await page.goto(suite.korvane.url);
    const pill = page.getByRole("button", { name: "Docked: Closing the lid pauses your agents" });
    await pill.click();
    const panel = page.getByRole("dialog", { name: "Underway" });
    await panel.getByText("Battery 57%, stops at 20%").waitFor();
    await panel.getByText("Running hot: give it some air").waitFor();
    await panel.getByText("Turn on Underway to keep them working with the lid closed.").waitFor();

    const file = path.join(suite.home.data, "underway.json");
    // Switching on asks for the warning to be read first, and sends nothing before.
    await panel.getByRole("switch", { name: "Underway" }).click();
    await panel.getByText("Before you close the lid").waitFor();
    assert.equal(fs.existsSync(file), false);
    await panel.getByRole("button", { name: "Turn on Underway" }).click();
    await until(() => readJson(file).enabled === true, "Underway saved on");
    assert.equal(readJson(file).acknowledged, true);
    assert.equal(typeof readJson(file).enabledAt, "number");
    await panel.getByRole("switch", { name: "Underway", checked: true }).waitFor();

    await panel.getByRole("combobox", { name: "Battery floor" }).selectOption("30");
    await until(() => readJson(file).batteryFloor === 30, "the floor saved");
    await panel.getByText("Battery 57%, stops at 30%").waitFor();

    await panel.getByRole("switch", { name: "Only while agents have work" }).click();
    await until(() => readJson(file).onlyWhileWork === false, "only-while-work saved off");

    await panel.getByRole("switch", { name: "Underway" }).click();
    await until(() => readJson(file).enabled === false, "Underway saved off");
    assert.equal(readJson(file).enabledAt, null);
    await page.close();
  });
});

describe("star invitation", () => {
  const now = Date.now();
  const record = (status) => ({
    sessionId: "s-star-1",
    cwd: "/home/dev/atlas",
    project: "atlas",
    name: "star agent",
    status,
    startedAt: now,
    updatedAt: Date.now(),
  });

  const suite = pageSuite(async (home) => {
    writeSessions(home.claude, [record("working")]);
    write(path.join(home.claude, ".fake/gh.json"), JSON.stringify({ login: "octocat" }));
    write(path.join(home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));
    // One invitation was dismissed before: this one is the last.
    write(path.join(home.data, "star.json"), JSON.stringify({ dismissed: 1 }));
    return fakeClaudeEnv();
  });

  test("appears after an agent's first turn and, dismissed, stays away for good", async () => {
    const page = await suite.browser.context.newPage();
    await page.goto(suite.korvane.url);
    // As the plugin writes it: a whole new file moved over the old one. A page
    // that missed the change is reloaded and sees the turn from its start again.
    const file = path.join(suite.home.claude, "korvane/sessions/s-star-1.json");
    const status = (s) => {
      write(`${file}.tmp`, JSON.stringify(record(s)));
      fs.renameSync(`${file}.tmp`, file);
      return page.waitForSelector(`[data-row="s-star-1"][data-status="${s}"]`);
    };
    await until(async () => {
      if (!(await status("working").catch(() => null)) || !(await status("idle").catch(() => null))) {
        await page.reload();
        return false;
      }
      return true;
    }, "the agent's turn to end on the page", 120000);

    const invite = page.getByRole("complementary", { name: "Your first agent is on the bridge" });
    await invite.waitFor();
    await invite.getByText("Stars with your GitHub CLI account (@octocat). Nothing else is shared.").waitFor();
    const star = readJson(path.join(suite.home.data, "star.json"));
    assert.equal(star.shown, 1);
    assert.equal(star.firstTurn, true);

    await invite.getByRole("button", { name: "Not now" }).click();
    await invite.waitFor({ state: "detached" });
    await until(() => readJson(path.join(suite.home.data, "star.json")).dismissed === 2, "the dismissal counted");

    // Every later moment answers nothing, and a reloaded page shows nothing.
    const answer = await page.evaluate(() =>
      window.__KORVANE__.invoke("star_event", { event: { kind: "underway", minutes: 120 } }),
    );
    assert.equal(answer, null);
    await page.reload();
    await page.waitForSelector('[data-row="s-star-1"]');
    // Positive control: the reloaded page still feeds its moments to the core. An
    // answered question reaches it (counted in star.json) and is offered nothing.
    const answered = readJson(path.join(suite.home.data, "star.json")).answered ?? 0;
    await status("waiting");
    await status("working");
    await until(() => (readJson(path.join(suite.home.data, "star.json")).answered ?? 0) > answered, "the moment counted");
    assert.equal(await page.getByRole("button", { name: "Not now" }).count(), 0);
    assert.equal(readJson(path.join(suite.home.data, "star.json")).shown, 1);
    await page.close();
  });
});

describe("a staged update", () => {
  let tmp;
  let newPid = null;

  before(() => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-swap-"));
  });
  after(async () => {
    if (newPid) {
      try {
        process.kill(newPid, "SIGTERM");
        await until(() => !fs.existsSync(`/proc/${newPid}`), "the new build to end");
      } catch {
        // already gone
      }
    }
    fs.rmSync(tmp, { recursive: true, force: true });
  });

  // A hard link where the file system allows one: the binary is large.
  const place = (from, to) => {
    fs.mkdirSync(path.dirname(to), { recursive: true });
    try {
      fs.linkSync(from, to);
    } catch {
      fs.copyFileSync(from, to);
      fs.chmodSync(to, 0o755);
    }
  };
  const sha256 = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

  // The running processes whose program is `exe`.
  const runningFrom = (exe) =>
    fs
      .readdirSync("/proc")
      .filter((p) => /^\d+$/.test(p))
      .filter((p) => {
        try {
          return fs.readlinkSync(`/proc/${p}/exe`) === exe;
        } catch {
          return false;
        }
      })
      .map(Number);

  test("is swapped in when korvane quits, and the new build starts", async () => {
    const install = path.join(tmp, "Korvane");
    const staged = path.join(tmp, "Korvane.new");
    place(korvaneBin, path.join(install, "bin/korvane"));
    write(path.join(install, "share/build.txt"), "old\n");
    place(korvaneBin, path.join(staged, "bin/korvane"));
    write(path.join(staged, "share/build.txt"), "new\n");
    write(
      path.join(staged, ".korvane-build.json"),
      JSON.stringify({
        version: "9.9.9",
        files: {
          "bin/korvane": sha256(path.join(staged, "bin/korvane")),
          "share/build.txt": sha256(path.join(staged, "share/build.txt")),
        },
      }),
    );
    fs.mkdirSync(path.join(tmp, "home"));
    const exe = path.join(install, "bin/korvane");
    const old = await spawnKorvane(exe, { PATH: "/usr/bin:/bin", ...folderEnv(tmp), KORVANE_HOST: "web", KORVANE_WEB_PORT: "0" });
    assert.equal(await old.quit(), 0);

    // The old build is moved aside, the staged one moved in, the old one removed.
    await until(
      () => !fs.existsSync(staged) && !fs.existsSync(`${install}.old`) && fs.existsSync(path.join(install, "share")),
      "the swap",
    );
    assert.equal(fs.readFileSync(path.join(install, "share/build.txt"), "utf8"), "new\n");
    assert.equal(readJson(path.join(install, ".korvane-build.json")).version, "9.9.9");
    const log = fs.readFileSync(path.join(tmp, "state/Korvane/install.log"), "utf8");
    assert.match(log, /swapping in the staged build \(app quit\)/);

    // The new build runs from the install folder; it keeps running.
    newPid = await until(() => runningFrom(exe)[0], "the new build to start");
    await new Promise((r) => setTimeout(r, 1000));
    assert.ok(fs.existsSync(`/proc/${newPid}`), "the new build ended at once");
  });
});
