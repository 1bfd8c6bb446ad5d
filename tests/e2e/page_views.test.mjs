// The main window's views in Chromium against the real browser host: the agents
// map, the artifacts grid, turn progress in the sidebar, the costs view's
// retention banner and the plugin install panel of the empty view.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, describe, test } from "node:test";
import { removeFakeCcusage } from "./fake_ccusage.mjs";

const { openPage, until } = await import("./harness.mjs");
const { makeHome, startOn, writeSessions, skipTour } = await import("./page_fixture.mjs");
const { pageSuite } = await import("./page_suite.mjs");

const day = (d) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

// The program's copy beside the fake ccusage serves every suite of this file.
after(removeFakeCcusage);

describe("main window views", () => {
  const now = Date.now();

  const suite = pageSuite(async (home) => {
    writeSessions(home.claude, [
      {
        sessionId: "s-plan",
        cwd: "/home/dev/atlas",
        project: "atlas",
        name: "planner",
        status: "working",
        startedAt: now - 600_000,
        updatedAt: now,
        turn: {
          startedAt: now - 60_000,
          progress: [
            { percent: 40, at: now - 5_000, step: "Reading the specs" },
          ],
        },
      },
      {
        sessionId: "s-build",
        cwd: "/home/dev/atlas",
        project: "atlas",
        name: "builder",
        status: "working",
        startedAt: now - 600_000,
        updatedAt: now,
        turn: { startedAt: now - 30_000 },
      },
      {
        // Just started: nothing done yet, but about to act.
        sessionId: "s-start",
        cwd: "/home/dev/lab",
        project: "lab",
        name: "fresh one",
        status: "starting",
        startedAt: now - 5_000,
        updatedAt: now,
      },
      {
        sessionId: "s-quiet",
        cwd: "/home/dev/notes",
        project: "notes",
        name: "quiet one",
        status: "idle",
        startedAt: now - 600_000,
        updatedAt: now,
      },
    ]);
    // The planner asked the builder for something two minutes ago; the builder has worked since.
    const line = (at, content) =>
      JSON.stringify({
        type: "assistant",
        timestamp: new Date(at).toISOString(),
        message: { role: "assistant", content },
      });
    const transcripts = path.join(home.claude, "projects", "-home-dev-atlas");
    fs.writeFileSync(
      path.join(transcripts, "s-plan.jsonl"),
      line(now - 120_000, [
        {
          type: "tool_use",
          id: "m-1",
          name: "SendMessage",
          input: {
            to: "builder",
            summary: "review the schema",
            message: "Please review",
          },
        },
      ]) + "\n",
    );
    fs.writeFileSync(
      path.join(transcripts, "s-build.jsonl"),
      line(now - 60_000, [
        {
          type: "tool_use",
          id: "t-1",
          name: "Read",
          input: { file_path: "/home/dev/atlas/schema.sql" },
        },
      ]) + "\n",
    );
    const artifact = (id, title, kind, file, text, at) => {
      const dir = path.join(home.claude, "korvane/artifacts/s-build", id);
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, file), text);
      fs.writeFileSync(
        path.join(dir, "manifest.json"),
        JSON.stringify({
          id,
          sessionId: "s-build",
          title,
          kind,
          project: "atlas",
          versions: [{ n: 1, file, createdAt: at }],
        }),
      );
    };
    artifact(
      "notes",
      "Release notes",
      "markdown",
      "notes.md",
      "# Release notes\n\nThe **map** works.",
      now - 1000,
    );
    artifact(
      "plan",
      "Build plan",
      "text",
      "plan.txt",
      "step one\nstep two",
      now - 2000,
    );
    const ccusage = path.join(home.tmp, "ccusage");
    fs.mkdirSync(ccusage);
    fs.writeFileSync(
      path.join(ccusage, "stdout"),
      JSON.stringify({
        projects: {
          "-home-dev-atlas": [
            { date: day(new Date(now)), totalCost: 4.5, totalTokens: 900 },
          ],
        },
      }),
    );
    // The planner queued a prompt until the builder finishes, and has sent
    // before: the map reads its sent log's entries, not the log itself.
    const queue = path.join(home.claude, "korvane", "queue");
    fs.mkdirSync(queue, { recursive: true });
    fs.writeFileSync(
      path.join(queue, "s-plan.json"),
      JSON.stringify({
        v: 1,
        paused: false,
        items: [
          {
            id: "q_after01",
            text: "Ship it once the schema is reviewed",
            createdAt: now - 5000,
            after: { kind: "session-idle", sessionId: "s-build" },
          },
        ],
      }),
    );
    fs.writeFileSync(
      path.join(queue, "s-plan.sent.json"),
      JSON.stringify({ v: 1, sent: [{ id: "q_before1", at: now - 60_000 }] }),
    );
    skipTour(home);
    return { FAKE_CCUSAGE_DIR: ccusage };
  });

  const open = () => openPage(suite, { viewport: { width: 1400, height: 900 }, ready: "[data-row]" });
  const view = (page, label) =>
    page.getByText(label, { exact: true }).first().click();

  test("the empty view shows how to install the plugin", async () => {
    // A home without sessions, so the main window has no agent to show.
    const bare = makeHome();
    const core = await startOn(bare);
    const page = await suite.browser.context.newPage();
    try {
      await page.goto(core.url);
      const empty = page.locator("[data-empty]");
      // The page learns whether the plugin is installed after it first draws.
      await empty.getByText(/\/plugin marketplace add/).first().waitFor();
      assert.match(
        await empty.innerText(),
        /\/plugin marketplace add Korvane\/korvane/,
      );
      assert.match(await empty.innerText(), /\/reload-plugins/);
    } finally {
      await page.close();
      await core.quit();
      bare.remove();
    }
  });

  test("the agents map shows the working and starting agents in their bands, their lines, a prompt queued after another, hides the quiet one, and opens an agent", async () => {
    const page = await open();
    await view(page, "Agents");
    await page.waitForSelector('[data-view=agents] [data-card="s-plan"]');
    await page.waitForSelector('[data-view=agents] [data-card="s-start"]');
    assert.equal(
      await page.locator("[data-view=agents] [data-card]").count(),
      3,
    );
    assert.match(
      await page.locator('[data-card="s-start"]').innerText(),
      /fresh one\s+starting/,
    );
    assert.match(
      await page.locator("[data-map-count]").innerText(),
      /^3 active in the last 3 h · 2 working now · 1 quiet, hidden$/,
    );
    assert.equal(await page.locator("[data-band]").count(), 2);
    assert.match(
      await page.locator('[data-card="s-plan"]').innerText(),
      /Reading the specs/,
    );
    const worksFor = page.locator(
      '[data-view=agents] path[data-edge="works-for"]',
    );
    await worksFor.waitFor({ state: "attached" });
    assert.equal(
      await worksFor.locator("title").textContent(),
      "builder works for planner: review the schema",
    );
    assert.match(await worksFor.getAttribute("d"), /^M [\d.-]+ [\d.-]+ C /);
    // The two spoke in the last 15 minutes: the legend's third line is drawn between them.
    await page
      .locator('[data-view=agents] path[data-edge="pair"]')
      .waitFor({ state: "attached" });
    await page
      .locator('[data-view=agents] [data-edge="queued"]')
      .first()
      .waitFor({ state: "attached" });
    if (process.env.KORVANE_SHOTS)
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.screenshot({
          path: path.join(process.env.KORVANE_SHOTS, `agents-map-${scheme}.png`),
        });
      }
    await page.getByRole("radio", { name: "1 h" }).click();
    assert.match(
      await page.locator("[data-map-count]").innerText(),
      /in the last 1 h/,
    );
    // The traffic answer keeps its members in their declared order.
    const traffic = await page.evaluate(() =>
      window.__KORVANE__.invoke("agent_traffic", { after: 0 }),
    );
    assert.deepEqual(Object.keys(traffic), ["seq", "messages", "work"]);
    assert.deepEqual(Object.keys(traffic.messages[0]), [
      "id",
      "at",
      "from",
      "to",
      "summary",
      "text",
    ]);
    assert.deepEqual(Object.keys(traffic.work[0]), ["at", "session", "label"]);
    await page.click('[data-card="s-build"] button');
    await page.waitForSelector('[data-row="s-build"] [aria-current="true"]');
    await page.close();
  });

  test("the sidebar tells how far along a working agent is", async () => {
    const page = await open();
    const line = page.locator('[data-row="s-plan"] [data-progress="compact"]');
    await line.waitFor();
    assert.match(await line.innerText(), /Reading the specs[\s\S]*40%/);
    assert.equal(
      await page.locator('[data-row="s-quiet"] [data-progress]').count(),
      0,
    );
    await page.close();
  });

  test("the artifacts grid filters by title and kind and opens an artifact beside it", async () => {
    const page = await open();
    await view(page, "Artifacts");
    const grid = page.locator("[data-view=artifacts-grid]");
    await grid.locator("[data-card]").first().waitFor();
    assert.deepEqual(
      await grid.locator("[data-card] p.truncate").allInnerTexts(),
      ["Release notes", "Build plan"],
    );
    await grid.getByPlaceholder("Search titles…").fill("plan");
    assert.equal(await grid.locator("[data-card]").count(), 1);
    await grid.getByPlaceholder("Search titles…").fill("");
    await grid.getByLabel("Kind").selectOption("markdown");
    assert.equal(await grid.locator("[data-card]").count(), 1);
    await grid.locator('[data-card="s-build/notes"]').click();
    await grid
      .locator("[data-viewer] h2", { hasText: "Release notes" })
      .waitFor();
    // The Markdown view loads on first use: wait for the text itself.
    await until(
      async () => /The map works\./.test(await grid.locator("[data-viewer]").innerText()),
      "the artifact's text in the viewer",
    );
    await grid.locator('[data-card="s-build/notes"]').click();
    assert.equal(await grid.locator("[data-viewer]").count(), 0);
    await page.close();
  });

  test("the costs view offers to keep transcripts longer than the default", async () => {
    const page = await open();
    await page.evaluate(() =>
      window.__KORVANE__.invoke("costs_refresh", { days: 0 }),
    );
    await view(page, "Costs");
    const banner = page.locator("[data-view=costs] [data-retention]");
    await banner.waitFor();
    assert.match(
      await banner.innerText(),
      /keeps its session transcripts — your cost history — for 30 days\./,
    );
    await banner.getByText("Change").click();
    await banner.getByText("1 year").click();
    assert.match(
      await banner.innerText(),
      /This sets cleanupPeriodDays to 365/,
    );
    await banner.getByText("Confirm").click();
    await banner.getByText("Saved.").waitFor();
    assert.match(
      fs.readFileSync(path.join(suite.home.claude, "settings.json"), "utf8"),
      /"cleanupPeriodDays": 365/,
    );
    // A year of transcripts allows every range.
    await page.getByText("All", { exact: true }).click();
    await page
      .locator("[data-view=costs] [data-chart] h2", { hasText: "all time" })
      .waitFor();
    await page.close();
  });
});

describe("an agent's colour", () => {
  const suite = pageSuite((home) => {
    const now = Date.now();
    // A checkout and a second one of the same project: the sidebar tells their
    // groups apart by folder ("api", "api · api-hotfix").
    writeSessions(
      home.claude,
      ["api", "api-hotfix"].map((folder) => ({
        sessionId: `s-${folder}`,
        cwd: `/home/dev/${folder}`,
        project: "api",
        name: `${folder} agent`,
        status: "working",
        startedAt: now - 60_000,
        updatedAt: now,
        costUsd: 1.5,
      })),
    );
    skipTour(home);
    // A report to show: the Live now panel stands beside its table.
    const ccusage = path.join(home.tmp, "ccusage");
    fs.mkdirSync(ccusage);
    fs.writeFileSync(
      path.join(ccusage, "stdout"),
      JSON.stringify({ projects: { "-home-dev-api": [{ date: day(new Date(now)), totalCost: 2, totalTokens: 900 }] } }),
    );
    return { FAKE_CCUSAGE_DIR: ccusage };
  });

  test("is the same in the sidebar and in Costs' Live now", async () => {
    const page = await suite.browser.context.newPage();
    try {
      await page.goto(suite.korvane.url);
      const groups = page.locator("[data-group]");
      await until(async () => (await groups.count()) === 2, "two groups in the sidebar");
      const dot = (el) => getComputedStyle(el.querySelector("span.rounded-full")).backgroundColor;
      const sidebar = {
        api: await page.locator('[data-group="api"]').evaluate(dot),
        "api-hotfix": await page.locator('[data-group="api · api-hotfix"]').evaluate(dot),
      };
      assert.notEqual(sidebar.api, sidebar["api-hotfix"]);
      await page.getByRole("button", { name: /^Costs/ }).first().click();
      const live = page.locator("[data-live] button");
      await until(async () => (await live.count()) === 2, "both agents in Live now");
      for (const folder of ["api", "api-hotfix"])
        assert.equal(
          await live.filter({ hasText: `${folder} agent` }).evaluate(dot),
          sidebar[folder],
          `${folder} agent`,
        );
    } finally {
      await page.close();
    }
  });
});
