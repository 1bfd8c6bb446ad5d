// The application shell through the real browser host: the locale every child
// gets, opening a terminal at a folder that is gone, and the developer switches
// of the page's start (the menu self-test, restart, the actions menu of the
// selected agent, the terminal probe).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, describe, test } from "node:test";
import { launchBrowser, until } from "./harness.mjs";
import { fakeClaudeEnv, listAsJobs, makeHome, sessionRecords, startOn, writeSessions, skipTour } from "./page_fixture.mjs";

/** The runs of the fake claude so far: {argv, env}. */
const claudeRuns = (home) => {
  const log = path.join(home.claude, ".fake", "log.jsonl");
  if (!fs.existsSync(log)) return [];
  return fs
    .readFileSync(log, "utf8")
    .trim()
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l));
};

describe("the shell", () => {
  const homes = [];
  let browser;
  after(async () => {
    await browser?.close();
    for (const h of homes) h.remove();
  });

  /** A profile with these agents, each working in a folder of the profile. */
  const fresh = (records = []) => {
    const home = makeHome();
    homes.push(home);
    for (const r of records) {
      r.cwd = path.join(home.tmp, r.project);
      fs.mkdirSync(r.cwd, { recursive: true });
    }
    if (records.length) {
      writeSessions(home.claude, records);
      listAsJobs(home.claude, records);
    } else fs.mkdirSync(path.join(home.claude, ".fake"), { recursive: true });
    skipTour(home);
    return home;
  };

  test("every child gets LANG en_US.UTF-8 unless a locale variable is present, even empty", async () => {
    for (const [extra, lang] of [
      [{}, "en_US.UTF-8"],
      [{ LC_ALL: "" }, undefined],
      [{ LC_CTYPE: "C.UTF-8" }, undefined],
      [{ LANG: "de_DE.UTF-8" }, "de_DE.UTF-8"],
    ]) {
      const home = fresh();
      const korvane = await startOn(home, { ...fakeClaudeEnv(), ...extra });
      try {
        // The agents poll asks claude for its list at start.
        const run = await until(() => claudeRuns(home).find((r) => r.argv[0] === "agents"), "a claude run");
        assert.equal(run.env.LANG, lang, JSON.stringify(extra));
      } finally {
        await korvane.quit();
      }
      assert.doesNotMatch(korvane.stderr(), /not setting LANG/);
    }
  });

  test("a terminal at a folder that is gone answers why, and the page's developer switches act", async () => {
    const records = sessionRecords(6);
    const home = fresh(records);
    const selected = records[1].sessionId;
    const korvane = await startOn(home, {
      ...fakeClaudeEnv(),
      KORVANE_PREVIEW: "",
      KORVANE_DEBUG_MENU: `help:unknown,agent:rename:${records[0].sessionId},agent:close:nobody`,
      KORVANE_SELECT: selected,
      KORVANE_TAB: "menu",
      KORVANE_VIEW: `restart:${records[0].sessionId}`,
      KORVANE_PREVIEW_ATTACH: "1",
      KORVANE_TERM_PROBE: "1",
    });
    browser ??= await launchBrowser();
    const page = await browser.context.newPage();
    try {
      await page.goto(korvane.url);
      await page.waitForSelector(`[data-pane-agent="${selected}"]`);
      const gone = await page.evaluate(() =>
        window.__KORVANE__.invoke("open_in_terminal", { cwd: "/nowhere/at/all" }).then(
          () => "answered",
          (e) => String(e),
        ),
      );
      assert.equal(gone, "/nowhere/at/all no longer exists.");

      // The menu self-test fires the help id, then an agent's "Rename…", and misses the unknown agent.
      const traces = () => korvane.stderr().split("\n").filter((l) => l.startsWith("[webview trace]"));
      await until(() => traces().some((l) => l.includes("debug menu: no agent nobody")), "the self-test's end");
      const lines = traces().map((l) => l.slice("[webview trace] ".length));
      const fired = `agent:rename:${records[0].sessionId}`;
      assert.equal(lines[0], `debug menu: 6 agents, firing help:unknown,${fired},agent:close:nobody`);
      assert.ok(lines.includes(`fired ${fired}`), lines.join("\n"));
      assert.ok(lines.includes(`menu event ${fired} → action`), lines.join("\n"));

      // "menu" with a selected agent opens its Session actions in preview mode.
      await page.getByRole("menu").getByText("Open in New Window").first().waitFor();
      // "restart:<id>" asked the core to restart that agent after its turn.
      const pending = () => page.evaluate(() => window.__KORVANE__.invoke("agent_restarts"));
      await until(async () => (await pending()).includes(records[0].sessionId), "the pending restart");
      // The terminal probe logs the screen before and after switching tabs and folding the inspector.
      const probe = () => korvane.stderr().split("\n").filter((l) => l.startsWith("[webview probe]"));
      await until(() => probe().length >= 2, "the probe's two lines", 60000);
      assert.match(probe()[0], /^\[webview probe\] before \{"rows":\d+/);
      assert.match(probe()[1], /^\[webview probe\] after \{"rows":\d+/);
    } finally {
      await page.close();
      await korvane.quit();
    }
  });
});
