// Costs in Chromium against the real browser host and the pinned ccusage, over
// transcripts the pinned Claude Code wrote against the Messages API stand-in: one
// model ccusage prices and one it cannot, in two folders both named "api". The
// sidebar's footer and the tray get today's cost without Costs ever opening.
// Beside it, an agent renamed from its menu keeps its place in the sidebar.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { before, describe, test } from "node:test";
import { startMessagesApi } from "../messages_api/server.mjs";
import { openPage, until } from "./harness.mjs";
import { fakeClaudeEnv, listAsJobs, sessionRecords, writeSessions, skipTour } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";
import { claudeBin, claudeBinDir, prepareClaudeFolder, realClaudeEnv } from "./real_claude.mjs";

const SHOTS = process.env.KORVANE_SHOTS;
const readJson = (file) => JSON.parse(fs.readFileSync(file, "utf8"));
/** Some dollars and cents, more than none. */
const SPENT = /\$(0\.\d[1-9]|0\.[1-9]\d|[1-9][\d,]*\.\d\d)/;

/** One print-mode turn of the pinned claude in `cwd`, answered by a stand-in speaking as `model`. */
async function claudeTurn(home, cwd, model) {
  // Usage enough for a priced turn to cost whole cents.
  const api = await startMessagesApi({ model, usage: { input_tokens: 120_000, output_tokens: 9_000 } });
  try {
    await promisify(execFile)(claudeBin, ["-p", "say hello"], {
      cwd,
      timeout: 60000,
      env: {
        PATH: `${claudeBinDir}:/usr/bin:/bin`,
        HOME: path.join(home.tmp, "home"),
        CLAUDE_CONFIG_DIR: home.claude,
        ...realClaudeEnv(api),
      },
    });
  } finally {
    await api.close();
  }
}

describe("costs from the pinned ccusage over real transcripts", () => {
  let page;
  const trayToday = [];
  const shot = async (name) => {
    if (!SHOTS) return;
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: path.join(SHOTS, `${name}-${scheme}.png`) });
    }
    await page.emulateMedia({ colorScheme: "light" });
  };

  const suite = pageSuite(async (home) => {
    const work = path.join(home.tmp, "work", "api");
    const personal = path.join(home.tmp, "personal", "api");
    for (const d of [work, personal]) fs.mkdirSync(d, { recursive: true });
    prepareClaudeFolder(home.claude, [work, personal]);
    await claudeTurn(home, work, "claude-sonnet-4-5");
    await claudeTurn(home, personal, "claude-stand-in");
    // The stand-in's second folder: the pinned ccusage has no price for its model.
    skipTour(home);
    return fakeClaudeEnv();
  });
  before(async () => {
    // The tray is told what the page sends from its first frame on.
    const init = (tab) =>
      tab.on("websocket", (ws) =>
        ws.on("framesent", ({ payload }) => {
          const m = typeof payload === "string" && payload.includes('"tray_today"') ? JSON.parse(payload) : null;
          if (m?.cmd === "tray_today") trayToday.push(m.args.usd);
        }),
      );
    page = await openPage(suite, { viewport: { width: 1400, height: 900 }, init });
  });

  test("from the start, with Costs never opened, the footer shows today's cost, the tray is told and the report is kept", async () => {
    const status = page.getByTitle("Today's cost and your plan: open Costs");
    await until(async () => SPENT.test(await status.innerText()), "today's cost in the footer");
    assert.equal(await page.locator("[data-view=costs]").count(), 0);
    await until(() => trayToday.some((usd) => typeof usd === "number" && usd > 0), "today's cost sent to the tray");
    const kept = readJson(path.join(suite.home.data, "ccusage-daily.json"));
    assert.ok(kept.data.projects, JSON.stringify(kept).slice(0, 300));
    await shot("costs-footer");
  });

  test("priced and unpriced usage in two same-named folders: two rows, tokens for the unpriced one, its model named", async () => {
    await page.getByTitle("Today's cost and your plan: open Costs").click();
    const table = page.locator("[data-view=costs] [data-table=projects]");
    await table.waitFor();
    const rows = await table.locator("[data-project]").evaluateAll((els) => els.map((e) => e.getAttribute("data-project")));
    assert.deepEqual(rows.sort(), ["api · personal", "api · work"]);
    // The priced folder has a dollar amount; the unpriced one says so and shows its tokens.
    const priced = table.locator('[data-project="api · work"]');
    const unpriced = table.locator('[data-project="api · personal"]');
    assert.match(await priced.innerText(), SPENT);
    assert.match(await unpriced.innerText(), /No price/);
    assert.doesNotMatch(await unpriced.innerText(), /\$0\.00/);
    assert.match(await unpriced.locator("[data-unpriced-row]").innerText(), /\d+k unpriced/);
    assert.equal(await page.locator("[data-view=costs] [data-unpriced]").getAttribute("data-unpriced"), "claude-stand-in");
    assert.match(await page.locator("[data-card=Today]").innerText(), /tokens without a price/);
    // At a laptop's width no heading or figure of the table breaks over two lines.
    await page.setViewportSize({ width: 1360, height: 860 });
    const wrapped = await table.evaluate((el) => {
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const broken = [];
      for (let n = walk.nextNode(); n; n = walk.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(n);
        if (new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1) broken.push(n.textContent);
      }
      return broken;
    });
    assert.deepEqual(wrapped, []);
    // ...and the table fits its place: nothing of it hides behind a scroll.
    assert.ok(await table.evaluate((el) => el.parentElement.scrollWidth <= el.parentElement.clientWidth));
    await page.setViewportSize({ width: 1400, height: 900 });
    // The header says which prices the report was computed with.
    const kept = readJson(path.join(suite.home.data, "ccusage-daily.json"));
    assert.ok(["online", "offline"].includes(kept.data.prices), kept.data.prices);
    assert.equal(await page.locator("[data-view=costs] [data-prices]").getAttribute("data-prices"), kept.data.prices);
    // The footer's panel, raised by the click that opened Costs, folds once pointer and focus leave.
    await page.mouse.move(900, 300);
    await page.evaluate(() => document.activeElement?.blur());
    await page.getByText("API eq.").waitFor({ state: "hidden" });
    await shot("costs-view");
  });
});

describe("renaming an agent", () => {
  let page;
  const order = () => readJson(path.join(suite.home.data, "sidebar-order.json"));

  const suite = pageSuite(async (home) => {
    // Three agents of one project; the last by name was dragged to the top.
    const records = sessionRecords(15)
      .filter((r) => r.project === "acme-api")
      .map((r) => ({ ...r, status: "idle", updatedAt: Date.now(), commands: ["rename"] }));
    writeSessions(home.claude, records);
    listAsJobs(home.claude, records);
    const names = records.map((r) => r.name);
    skipTour(home);
    fs.writeFileSync(
      path.join(home.data, "sidebar-order.json"),
      JSON.stringify({ projects: ["/home/dev/acme-api"], agents: { "/home/dev/acme-api": [names[2], names[0], names[1]] } }),
    );
    home.records = records;
    return fakeClaudeEnv();
  });
  before(async () => {
    page = await openPage(suite, { viewport: { width: 1300, height: 860 }, ready: "[data-row]" });
  });

  test("keeps its place in the sidebar, as the order records it under its new name", async () => {
    const [a, b, c] = suite.home.records;
    const first = `[data-row="${c.sessionId}"]`;
    await until(async () => (await page.locator("[data-row]").first().getAttribute("data-row")) === c.sessionId, "the dragged agent first");
    await page.locator(first).click();
    await page.locator(first).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Rename…" }).click();
    await page.getByLabel("New name").fill("zz renamed");
    await page.keyboard.press("Enter");
    await until(() => order().agents["/home/dev/acme-api"]?.[0] === "zz renamed", "the new name first in the saved order");
    // The session takes the name, as the plugin tells Korvane.
    const taken = suite.home.records.map((r) => (r === c ? { ...r, name: "zz renamed" } : r));
    writeSessions(suite.home.claude, taken);
    listAsJobs(suite.home.claude, taken);
    await page.locator(first).getByText("zz renamed").waitFor();
    const ids = await page.locator("[data-row]").evaluateAll((els) => els.map((e) => e.getAttribute("data-row")));
    assert.deepEqual(ids.slice(0, 3), [c.sessionId, a.sessionId, b.sessionId]);
  });

  test("renamed in a float window, the agent keeps its place in the main window's order", async () => {
    const [a] = suite.home.records;
    const tabOpened = suite.browser.context.waitForEvent("page");
    await page.evaluate((id) => window.__KORVANE__.invoke("float_open", { sessionId: id, title: "float" }), a.sessionId);
    const tab = await tabOpened;
    const pane = tab.locator(`main[data-root="float"] [data-pane-agent="${a.sessionId}"]`);
    await pane.getByRole("button", { name: "Session actions" }).click();
    await tab.getByRole("menuitem", { name: "Rename…" }).click();
    await tab.getByLabel("New name").fill("floated rename");
    await tab.keyboard.press("Enter");
    await until(() => order().agents["/home/dev/acme-api"]?.[1] === "floated rename", "the float's new name in the saved order");
    await tab.close();
  });
});
