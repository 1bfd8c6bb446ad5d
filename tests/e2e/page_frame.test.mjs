// The main frame in Chromium against the real browser host: agents from the
// session files, the palette, layouts, the sidebar order and menus, onboarding.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import { launchBrowser, openPage, until } from "./harness.mjs";
import { fakeClaudeEnv, fakeScenario, listAsJobs, makeHome, sessionRecords, skipTour, startOn, writeSessions } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";

const readJson = (file) => JSON.parse(fs.readFileSync(file, "utf8"));
describe("main frame with agents", () => {
  const open = () => openPage(suite, { viewport: { width: 1300, height: 860 }, ready: "[data-row]" });
  const restart = async () => {
    await suite.korvane.quit();
    suite.korvane = await startOn(suite.home, fakeClaudeEnv());
  };

  const suite = pageSuite(async (home) => {
    const records = sessionRecords(12);
    writeSessions(home.claude, records);
    listAsJobs(home.claude, records);
    skipTour(home);
    return fakeClaudeEnv();
  });

  test("agents appear grouped by project with their status", async () => {
    const page = await open();
    const groups = await page.locator("[data-group]").evaluateAll((els) => els.map((e) => e.getAttribute("data-group")));
    assert.deepEqual(groups, ["acme-api", "acme-web", "billing", "docs-site", "infra"]);
    const status = (id) => page.locator(`[data-row="${id}"]`).getAttribute("data-status");
    assert.equal(await status("s-00-acme-api"), "waiting");
    assert.equal(await status("s-01-acme-web"), "working");
    assert.equal(await status("s-06-acme-web"), "ended");
    assert.match(await page.locator('[data-row="s-00-acme-api"]').innerText(), /needs you/);
    await page.close();
  });

  test("the start shows that agents are loading, never that there are none, while there are", async () => {
    const page = await suite.browser.context.newPage();
    // Every text the page ever shows, from its first draw on.
    await page.addInitScript(() => {
      window.__texts = new Set();
      window.__watch = new MutationObserver(() => window.__texts.add(document.body?.innerText ?? ""));
      window.__watch.observe(document, {
        subtree: true,
        childList: true,
        characterData: true,
      });
    });
    await page.goto(suite.korvane.url);
    await page.waitForSelector('[data-pane-agent]');
    const texts = (await page.evaluate(() => [...window.__texts])).join("\n");
    assert.match(texts, /Loading agents…/);
    assert.doesNotMatch(texts, /No agents yet|Your fleet is quiet/);
    await page.close();
  });

  test("the palette finds an agent by part of its name and opens it", async () => {
    const page = await open();
    await page.keyboard.press("Control+Shift+KeyK");
    await page.getByPlaceholder("Search windows, agents, prompts, artifacts…").fill("invoices 8");
    await page.keyboard.press("Enter");
    await until(async () => (await page.locator("h1").first().innerText()) === "review invoices 8", "the picked agent");
    await page.close();
  });

  test("a context menu from the browser host opens in the page and its pick acts", async () => {
    const page = await open();
    await page.locator('[data-group="billing"]').click({ button: "right" });
    await page.getByRole("menuitem", { name: "Move to New Project…" }).click();
    // A label without a leading word names the project after the whole label.
    await until(() => readJson(path.join(suite.home.data, "sidebar-order.json")).spaces?.[0]?.name === "billing", "the new project");
    assert.equal(await page.getByRole("menu").count(), 0);
    // The new project opens its name editor, holding the group.
    const space = page.locator("[data-sortable^='space\u0002']");
    assert.equal(await space.locator("input").inputValue(), "billing");
    await page.keyboard.press("Escape");
    await space.getByText("billing").waitFor();
    // Deleting it from its own menu puts the group back at the top level.
    await space.locator("span", { hasText: "billing" }).first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete “billing”" }).click();
    await until(() => readJson(path.join(suite.home.data, "sidebar-order.json")).spaces?.length === 0, "the project gone");
    await until(async () => (await space.count()) === 0, "no project header");
    await page.close();
  });

  test("a reordered group keeps its place after a restart", async () => {
    const page = await open();
    // The open agent's terminal takes the keyboard as it appears; the move starts after.
    await page.getByLabel("Terminal input").waitFor({ state: "attached" });
    const handle = page.getByLabel("infra project. Press space to reorder.");
    await handle.focus();
    await page.keyboard.press("Space");
    // Up through the items above it until it is over the first group's header.
    const live = page.locator('[id^="DndLiveRegion"]');
    for (let i = 0; i < 30 && !(await live.allTextContents()).join(" ").includes("group\u0002/home/dev/acme-api."); i++) {
      await page.waitForTimeout(120);
      await page.keyboard.press("ArrowUp");
    }
    await page.waitForTimeout(150);
    await page.keyboard.press("Space");
    const file = path.join(suite.home.data, "sidebar-order.json");
    const before = (o, a, b) => o.projects.indexOf(`/home/dev/${a}`) < o.projects.indexOf(`/home/dev/${b}`);
    await until(() => before(readJson(file), "infra", "acme-api"), "infra before acme-api in the saved order");
    await page.close();
    await restart();
    const again = await open();
    const groups = await again.locator("[data-group]").evaluateAll((els) => els.map((e) => e.getAttribute("data-group")));
    assert.ok(groups.indexOf("infra") < groups.indexOf("acme-api"), groups.join(" "));
    await again.close();
  });

  test("the agent shown last is shown again after a restart", async () => {
    const page = await open();
    const first = await page.locator("h1").first().innerText();
    const other = page.locator("[data-sidebar] [data-row]").nth(3);
    const id = await other.getAttribute("data-row");
    await other.click();
    const name = await until(async () => {
      const t = await page.locator("h1").first().innerText();
      return t !== first && t;
    }, "the other agent shown");
    await until(() => readJson(path.join(suite.home.data, "ui-state.json")).selected === id, "the choice saved");
    await page.close();
    await restart();
    const again = await open();
    await until(async () => (await again.locator("h1").first().innerText()) === name, "the same agent shown");
    await again.close();
  });

  test("each split layout renders, and the chosen one survives a restart", async () => {
    const page = await open();
    const counts = { 1: 1, "2v": 2, "2h": 2, "3v": 3, "3h": 3, "3l": 3, "3t": 3, 4: 4, c112: 4, c122: 5, c222: 6 };
    await page.keyboard.press("Control+Shift+Backslash");
    await page.waitForSelector('[data-layout="2v"]');
    for (const code of ["3v", "3h", "3l", "3t", "4", "c112", "c222", "2h", "c122"]) {
      const menu = page.getByRole("button", { name: "Layout and text size" });
      if (!(await page.getByRole("menu").count())) await menu.click();
      await page.locator(`[data-layout-choice="${code}"]`).click();
      await page.waitForSelector(`[data-layout="${code}"]`);
      assert.equal(await page.locator("[data-pane]").count(), counts[code], code);
    }
    await until(() => readJson(path.join(suite.home.data, "ui-state.json")).split?.layout === "c122", "the saved split");
    await page.close();
    await restart();
    const again = await open();
    await again.waitForSelector('[data-layout="c122"]');
    assert.equal(await again.locator("[data-pane]").count(), 5);
    assert.equal(readJson(path.join(suite.home.data, "ui-state.json")).onboarded, true);
    await again.close();
  });
});

describe("a long agent list", () => {
  test("draws only the rows in view, and a row dragged onto a project moves there alone", async () => {
    const home = makeHome();
    const records = sessionRecords(300);
    writeSessions(home.claude, records);
    listAsJobs(home.claude, records);
    skipTour(home);
    const korvane = await startOn(home, fakeClaudeEnv());
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.setViewportSize({ width: 1300, height: 860 });
      await page.goto(korvane.url);
      await page.waitForSelector("[data-row]");
      const drawn = await page.locator("[data-row]").count();
      assert.ok(drawn > 5 && drawn < 80, `${drawn} rows drawn of 300`);
      // Scrolling to the end draws other rows in place of the first ones.
      const ids = () => page.locator("[data-row]").evaluateAll((els) => els.map((e) => e.getAttribute("data-row")));
      const first = await ids();
      await page.locator("[data-agent-list]").evaluate((el) => (el.scrollTop = el.scrollHeight));
      await until(async () => {
        const now = await ids();
        return !now.includes(first[0]) && now.some((id) => !first.includes(id)) && now.length < 80;
      }, "the rows at the end drawn instead");

      await page.locator("[data-agent-list]").evaluate((el) => (el.scrollTop = 0));
      await page.getByRole("button", { name: "New project" }).click();
      await page.keyboard.press("Enter");
      const header = page.locator("[data-sortable^='space\u0002']");
      const row = page.locator('[data-row="s-10-acme-api"]');
      const from = await row.boundingBox();
      const to = await header.boundingBox();
      await page.mouse.move(from.x + 40, from.y + 10);
      await page.mouse.down();
      await page.mouse.move(from.x + 40, from.y + 2, { steps: 3 });
      await page.mouse.move(to.x + 60, to.y + to.height / 2, { steps: 12 });
      await header.getByText("Move here").waitFor();
      await page.mouse.up();
      const file = path.join(home.data, "sidebar-order.json");
      await until(() => Object.values(readJson(file).placed ?? {})[0] === readJson(file).spaces[0].id, "the row placed in the project");
      assert.deepEqual(Object.keys(readJson(file).placed), ["/home/dev/acme-api\u0000fix cache 10"]);
    } finally {
      await browser.close();
      await korvane.quit();
      home.remove();
    }
  });
});

describe("onboarding", () => {
  test("shows on a clean profile and not again once finished", async () => {
    const home = makeHome();
    let korvane = await startOn(home);
    const browser = await launchBrowser();
    try {
      let page = await browser.context.newPage();
      await page.goto(korvane.url);
      const tour = page.getByRole("dialog", { name: "Welcome to Korvane" });
      await tour.waitFor();
      await page.getByRole("button", { name: "Get started" }).click();
      await page.getByText("Connect Claude Code", { exact: false }).first().waitFor();
      // No VS Code on this machine: its install button says so rather than do nothing.
      await page.getByRole("button", { name: "Install in VS Code" }).click();
      await page.locator("[data-vscode-error]").getByText("VS Code does not seem to be installed", { exact: false }).waitFor();
      await page.getByRole("button", { name: "Skip setup" }).click();
      await until(() => readJson(path.join(home.data, "ui-state.json")).onboarded === true, "onboarded saved");
      await page.close();
      await korvane.quit();
      // The next start lists one agent without the plugin (the tour would show for
      // it) and keeps the rail folded: once the rail shows that agent, the page has
      // read its saved state and the agents, and has decided about the tour.
      const uiState = path.join(home.data, "ui-state.json");
      fs.writeFileSync(uiState, JSON.stringify({ ...readJson(uiState), leftCollapsed: true }));
      const job = { id: "bg000001", sessionId: "bg000001-0000-4000-8000-000000000001", name: "quiet job" };
      fakeScenario(home.claude, { agents: [{ ...job, cwd: "/tmp", startedAt: Date.now(), pid: process.pid }] });
      korvane = await startOn(home, fakeClaudeEnv());
      page = await browser.context.newPage();
      await page.goto(korvane.url);
      await page.locator('[data-rail] button[aria-label="quiet job"]').waitFor();
      // An event handled after that decision opens its dialog; the tour stays shut.
      await page.evaluate(() =>
        window.__KORVANE__.invoke("host:emit", { event: "korvane://shortcuts", payload: null }),
      );
      await page.getByRole("dialog", { name: "Keyboard shortcuts" }).waitFor();
      assert.equal(await page.getByRole("dialog", { name: "Welcome to Korvane" }).count(), 0);
    } finally {
      await browser.close();
      await korvane.quit();
      home.remove();
    }
  });

  test("finishes by itself when the first reply came between two looks, never seen working", async () => {
    const home = makeHome();
    fs.mkdirSync(path.join(home.claude, "plugins"), { recursive: true });
    fs.writeFileSync(
      path.join(home.claude, "plugins", "installed_plugins.json"),
      JSON.stringify({ plugins: { "korvane@korvane": [{ scope: "user" }] } }),
    );
    const korvane = await startOn(home);
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.goto(korvane.url);
      const tour = page.getByRole("dialog", { name: "Welcome to Korvane" });
      await tour.getByRole("button", { name: "Get started" }).click();
      await tour.getByRole("button", { name: "Continue" }).click();
      await tour.getByRole("button", { name: /I'll use my own terminal/ }).click();
      await tour.getByRole("button", { name: "Wait for my session" }).click();
      await tour.getByText("Waiting for your agent").waitFor();
      // The session's record first appears with its turn already over.
      const now = Date.now();
      writeSessions(home.claude, [
        {
          sessionId: "f1f1f1f1-0000-4000-8000-000000000001",
          cwd: "/home/dev/quick",
          project: "quick",
          name: "quick",
          status: "idle",
          startedAt: now - 2000,
          updatedAt: now,
          lastTurn: { startedAt: now - 1500, endedAt: now - 500, prompt: "hello" },
          lastReply: "Hello!",
        },
      ]);
      await tour.getByText("Your first agent is on the bridge").waitFor();
    } finally {
      await browser.close();
      await korvane.quit();
      home.remove();
    }
  });
});
