// Secondary windows in Chromium against the real browser host: a window the
// core opens is announced to the main tab, which opens it as a tab of its own
// showing its own root: a float window its agent, a grid window its sessions.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import { openPage, until } from "./harness.mjs";
import { fakeClaudeEnv, fakeScenario, writeSessions } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";

describe("secondary windows in the browser", () => {
  let main;
  const now = Date.now();
  const agent = (sessionId, name) => ({
    sessionId,
    cwd: `/home/dev/${name}`,
    project: name,
    name: `${name} agent`,
    status: "idle",
    startedAt: now,
    updatedAt: now,
  });

  const suite = pageSuite(async (home) => {
    writeSessions(home.claude, [
      agent("s-alpha", "alpha"),
      agent("s-beta", "beta"),
      agent("s-gamma", "gamma"),
      { ...agent("s-ended", "ended"), status: "ended" },
    ]);
  });
  before(async () => {
    main = await openPage(suite);
  });

  const invoke = (cmd, args) => main.evaluate(([c, a]) => window.__KORVANE__.invoke(c, a), [cmd, args]);
  /** Runs `open` in the main tab and resolves with the tab the core's announcement opened. */
  async function opened(open) {
    const tab = suite.browser.context.waitForEvent("page");
    await open();
    return await tab;
  }

  test("the window overview covers each agent pane with its name card until input ends it", async () => {
    await main.click('[data-sidebar] [data-row="s-gamma"]');
    const pane = main.locator('[data-pane-agent="s-gamma"]');
    await pane.waitFor();
    await invoke("host:emit", { event: "korvane://mission-control", payload: true });
    const card = pane.locator("[data-name-card]");
    await card.waitFor();
    assert.match(await card.innerText(), /gamma[\s\S]*gamma agent/i);
    assert.equal(await pane.getAttribute("data-mission"), "on");
    // The page tells the core what it heard, in the overview log.
    const logged = () => {
      const find = (dir) =>
        fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
          const p = path.join(dir, e.name);
          return e.isDirectory() ? find(p) : e.name === "mission.log" ? [fs.readFileSync(p, "utf8")] : [];
        });
      return find(suite.home.tmp).some((text) => /main heard true \(hidden \w+, views [1-9]\d*\)/.test(text));
    };
    await until(logged, "the page's line in mission.log");
    // Input after the first moments dismisses it, here and in the core.
    await new Promise((r) => setTimeout(r, 400));
    await main.mouse.click(5, 5);
    await card.waitFor({ state: "detached" });
    assert.equal(await pane.getAttribute("data-mission"), null);
  });

  test("a float window opens as a tab showing its own root and agent, and closes with its window", async () => {
    await main.click('[data-sidebar] [data-row="s-beta"]');
    await main.waitForSelector('main[data-root="main"] [data-pane-agent="s-beta"]');
    const tab = await opened(() => invoke("float_open", { sessionId: "s-beta", title: "beta agent" }));
    await tab.waitForSelector('main[data-root="float"][data-window-id="s-beta"] [data-pane-agent="s-beta"]');
    assert.match(await tab.textContent("[data-pane-agent='s-beta'] h1"), /beta agent/);
    assert.equal(await tab.$('[data-root="main"]'), null);
    assert.deepEqual(await invoke("floats"), ["s-beta"]);
    // The main window keeps only a placeholder for it.
    await main.waitForSelector('[data-floated="s-beta"] >> text=beta agent is in its own window');
    assert.equal(await main.$('[data-pane-agent="s-beta"]'), null);

    // Opening it again brings the same window forward: no second tab. The
    // positive control is a later float that must open the next tab, its own.
    const tabs = suite.browser.context.pages().length;
    await invoke("float_open", { sessionId: "s-beta", title: "beta agent" });
    const later = await opened(() => invoke("float_open", { sessionId: "s-gamma", title: "gamma agent" }));
    await later.waitForSelector('main[data-root="float"][data-window-id="s-gamma"]');
    assert.equal(suite.browser.context.pages().length, tabs + 1);
    const laterClosed = later.waitForEvent("close");
    await later.keyboard.press("Control+Shift+KeyW").catch(() => {});
    await laterClosed;
    await until(async () => JSON.stringify(await invoke("floats")) === '["s-beta"]', "the later float to close");

    // Ctrl+Shift+W in the float tab closes the window, and the tab with it.
    const closed = tab.waitForEvent("close");
    // The tab may be gone before the key is let go.
    await tab.keyboard.press("Control+Shift+KeyW").catch(() => {});
    await closed;
    await until(async () => (await invoke("floats")).length === 0, "the float to leave the list");
    await main.waitForSelector('main[data-root="main"] [data-pane-agent="s-beta"]');
  });

  test("a float window of an ended agent offers to resume it, in its body and its menu", async () => {
    const tab = await opened(() => invoke("float_open", { sessionId: "s-ended", title: "ended agent" }));
    const pane = tab.locator('main[data-root="float"] [data-pane-agent="s-ended"]');
    await pane.locator('[data-ended-view="s-ended"]').getByRole("button", { name: "Resume in Korvane" }).waitFor();
    await pane.getByRole("button", { name: "Session actions" }).click();
    for (const item of [/^Resume in Korvane/, /^Resume in Another Folder/, /^Remove from List/])
      await tab.getByRole("menuitem", { name: item }).waitFor();
    assert.equal(await tab.getByRole("menuitem", { name: /^Open in New Window/ }).count(), 0);
    const closed = tab.waitForEvent("close");
    await tab.keyboard.press("Escape");
    await tab.keyboard.press("Control+Shift+KeyW").catch(() => {});
    await closed;
    await until(async () => (await invoke("floats")).length === 0, "the float to leave the list");
  });

  test("a grid window opens as a tab showing its sessions and reports them to the core", async () => {
    const tab = await opened(async () => {
      const id = await invoke("grid_new", { sessions: ["s-alpha", "s-gamma"] });
      assert.match(id, /^grid-\d+$/);
    });
    await tab.waitForSelector('main[data-root="grid"]');
    for (const id of ["s-alpha", "s-gamma"]) await tab.waitForSelector(`[data-pane-agent="${id}"]`);
    assert.equal(await tab.title(), "alpha agent · gamma agent");
    const grid = await until(async () => {
      const list = await invoke("window_list");
      return list.find((w) => w.id?.startsWith("grid-") && w.sessions.length === 2);
    }, "the grid's report");
    assert.deepEqual(grid.sessions, ["s-alpha", "s-gamma"]);

    // Closing a pane gives its session up: saved, reported, and a picker in its place.
    await tab.click('[data-pane-agent="s-gamma"] [aria-label="Close this pane"]');
    await tab.waitForSelector("[data-picker] >> text=Pick an agent for this pane");
    await until(async () => {
      const list = await invoke("window_list");
      const w = list.find((x) => x.label === grid.label);
      return w && w.sessions.length === 1 && w.sessions[0] === "s-alpha";
    }, "the report without the closed pane");
    const saved = await invoke("grid_state_load", { id: grid.id });
    assert.deepEqual(saved.panes, ["s-alpha", null]);

    // A reload shows the same layout and panes from the saved state.
    await tab.reload();
    await tab.waitForSelector('[data-pane-agent="s-alpha"]');
    assert.equal(await tab.$$eval("[data-picker]", (p) => p.length), 1);
    // The reload is the same window: still listed, its agent still floated there.
    await until(async () => {
      const w = (await invoke("window_list")).find((x) => x.label === grid.label);
      return w?.sessions.length === 1 && (await invoke("floats")).length === 1;
    }, "the reloaded grid in the window list");

    // Its palette hands a view pick to the main window.
    await tab.keyboard.press("Control+Shift+KeyK");
    await tab.keyboard.type("Up next");
    await tab.waitForSelector('[data-index="0"] >> text=Up next');
    await tab.keyboard.press("Enter");
    await main.waitForSelector('main[data-root="main"] [data-view="queue"]');
    // Closing the tab gives its agents back, so the later tests start with no window shown.
    await tab.close();
    await until(async () => (await invoke("floats")).length === 0, "the grid window to close");
  });

  test("a view window shows its view under the header and docks back into the main window", async () => {
    const tab = await opened(() => invoke("float_open", { sessionId: "view-costs", title: "Costs" }));
    await tab.waitForSelector('main[data-root="view"][data-window-id="costs"]');
    const closed = tab.waitForEvent("close");
    await tab.click('[aria-label="Back to the main window"]');
    await closed;
    await main.waitForSelector('main[data-root="main"] [data-view="costs"]');
  });

  test("each view opened from the sidebar's own-window button shows that view in its window", async () => {
    // What only the view itself draws: the map's count line, Up next's counts, the artifact grid.
    const drawn = { Agents: "[data-map-count]", "Up next": "[data-counts]", Artifacts: '[data-view="artifacts-grid"]' };
    for (const [label, mark] of Object.entries(drawn)) {
      const button = main.getByRole("button", { name: `Open ${label} in its own window` });
      await main.hover(`[data-sidebar] nav >> text=${label}`);
      const tab = await opened(() => button.click());
      await tab.waitForSelector(`main[data-root="view"] ${mark}`);
      assert.doesNotMatch(await tab.innerText("main"), /Nothing here yet/);
      // The map read the agents (quiet ones are counted, not drawn).
      if (label === "Agents")
        await until(async () => /[1-9]\d* (active|quiet)/.test(await tab.innerText("[data-map-count]")), "the map's agents");
      await tab.close();
      await until(async () => (await invoke("floats")).length === 0, `the ${label} window to close`);
    }
  });

  test("the header's Move to its own window floats the agent; the layout menu moves the split's panes to a grid", async () => {
    await main.click('[data-sidebar] [data-row="s-alpha"]');
    const header = main.locator('main[data-root="main"] [data-pane-agent="s-alpha"]');
    await header.waitFor();
    const tab = await opened(() => header.getByRole("button", { name: "Move to its own window" }).click());
    await tab.waitForSelector('main[data-root="float"][data-window-id="s-alpha"] [data-pane-agent="s-alpha"]');
    await main.waitForSelector('[data-floated="s-alpha"]');
    await tab.close();
    await until(async () => (await invoke("floats")).length === 0, "the float to close");

    // A split of two agents, then its panes to a window of their own.
    await main.click('[data-sidebar] [data-row="s-beta"]');
    await main.keyboard.press("Control+Shift+Backslash");
    await main.waitForSelector("[data-window-menu]");
    const filled = await until(async () => {
      const panes = await main.$$eval('main[data-root="main"] [data-pane-agent]', (p) => p.map((e) => e.dataset.paneAgent));
      return panes.length === 2 && panes;
    }, "a split with two agents");
    await main.locator(`main[data-root="main"] [data-inspector]`).waitFor();
    await main.click('[aria-label="Layout and text size"]');
    const grid = await opened(() => main.getByRole("menuitem", { name: /Move these panes to a new window/ }).click());
    await grid.waitForSelector('main[data-root="grid"]');
    for (const id of filled) await grid.waitForSelector(`[data-pane-agent="${id}"]`);
    // The grid took them: the main window's panes are empty.
    await main.waitForSelector('main[data-root="main"] [data-picker]');
    // Nor does its inspector speak of an agent no longer on screen.
    await main.locator('main[data-root="main"] [data-inspector]').waitFor({ state: "detached" });

    // The window list's entries keep their member order on the wire.
    const list = await until(async () => {
      const l = await invoke("window_list");
      return l.some((w) => w.sessions.length === 2) && l;
    }, "the grid's report");
    for (const entry of list) assert.deepEqual(Object.keys(entry), ["label", "id", "focused", "title", "sessions"]);
    assert.deepEqual(list.find((w) => w.sessions.length === 2).sessions, filled);
    await grid.close();
    await main.keyboard.press("Control+Shift+Backslash");
  });
});

describe("a float window of an idle agent whose record went quiet", () => {
  let main;
  const now = Date.now();
  const quiet = {
    sessionId: "s-quiet",
    cwd: "/home/dev/quiet",
    project: "quiet",
    name: "quiet agent",
    status: "idle",
    startedAt: now - 3_600_000,
    updatedAt: now - 600_000,
  };
  // claude lists its agent, slowly: a window's own read of the list comes
  // after the shared folder's answer (unless the last read, kept 1.5 s, serves it).
  const scenario = () =>
    fakeScenario(suite.home.claude, {
        agents: [{ id: "s-quiet0", sessionId: quiet.sessionId, name: quiet.name, cwd: quiet.cwd, startedAt: quiet.startedAt, pid: process.pid }],
        commands: { "agents --json": { sleep: 3 } },
      });

  const suite = pageSuite(async (home) => {
    writeSessions(home.claude, [quiet]);
    fs.mkdirSync(path.join(home.claude, ".fake"), { recursive: true });
    scenario();
    return fakeClaudeEnv();
  });
  before(async () => {
    main = await openPage(suite, { ready: '[data-row="s-quiet"][data-status="idle"]' });
  });

  test("is loading until claude's list is read, never ended", async () => {
    const tab = suite.browser.context.waitForEvent("page", { timeout: 15000 });
    await main.evaluate(() => window.__KORVANE__.invoke("float_open", { sessionId: "s-quiet", title: "quiet agent" }));
    const float = await tab;
    await float.waitForSelector('main[data-root="float"]');
    // Every text the window shows from its first draw on: drawn again from the
    // start, as at its opening, with the watch in place.
    await float.addInitScript(() => {
      window.__texts = new Set();
      window.__watch = new MutationObserver(() => window.__texts.add(document.body?.innerText ?? ""));
      window.__watch.observe(document, { subtree: true, childList: true, characterData: true });
    });
    await float.reload();
    await float.waitForSelector('main[data-root="float"] [data-pane-agent="s-quiet"]', { timeout: 60000 });
    await float.locator('[data-pane-agent="s-quiet"]').getByText("Idle", { exact: true }).first().waitFor();
    const texts = (await float.evaluate(() => [...window.__texts])).join("\n");
    // Neither the header's status nor the pane's body ever said it ended.
    assert.doesNotMatch(texts, /^Ended$|This session has ended/m);
    await float.close();
  });
});
