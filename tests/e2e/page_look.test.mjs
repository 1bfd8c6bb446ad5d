// The main screens in Chromium against the real browser host, in the light and
// the dark theme: every text meets WCAG AA contrast (4.5:1, axe-core's
// color-contrast rule). With KORVANE_SHOTS set to a folder, each screen is also
// saved there at 1440×900 and at the window's minimum size (980×600).
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { removeFakeCcusage } from "./fake_ccusage.mjs";

const { launchBrowser } = await import("./harness.mjs");
const { fakeClaudeEnv, listAsJobs, makeHome, sessionRecords, startOn, writeSessions } = await import("./page_fixture.mjs");

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const SHOTS = process.env.KORVANE_SHOTS;
const SIZES = [
  ["1440", { width: 1440, height: 900 }],
  ["min", { width: 980, height: 600 }],
];
const day = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

/** Waits until no finite animation or transition runs (spinners and pulses go on for ever). */
async function settled(page) {
  await page.waitForFunction(
    () =>
      document.fonts.status === "loaded" &&
      document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
    null,
    { timeout: 20000 },
  );
}

/** Text nodes below 4.5:1 against what is drawn behind them, as "selector: fg on bg = ratio". */
async function contrastFaults(page) {
  await page.evaluate(AXE);
  const result = await page.evaluate(() =>
    window.axe.run(document, { runOnly: { type: "rule", values: ["color-contrast"] }, resultTypes: ["violations"] }),
  );
  return result.violations.flatMap((v) =>
    v.nodes.map((n) => {
      const d = n.any[0]?.data ?? {};
      return `${n.target.join(" ")}: ${d.fgColor} on ${d.bgColor} = ${d.contrastRatio} («${n.html.slice(0, 90)}»)`;
    }),
  );
}

async function look(page, theme, name) {
  await settled(page);
  const faults = await contrastFaults(page);
  if (SHOTS) {
    fs.mkdirSync(SHOTS, { recursive: true });
    const size = page.viewportSize();
    for (const [label, viewport] of SIZES) {
      await page.setViewportSize(viewport);
      await settled(page);
      await page.screenshot({ path: path.join(SHOTS, `${name}-${theme}-${label}.png`) });
    }
    await page.setViewportSize(size);
  }
  return faults.map((f) => `${theme} ${name}: ${f}`);
}

describe("contrast of the main screens", () => {
  let home, korvane, browser;
  const now = Date.now();

  before(async () => {
    home = makeHome();
    const records = sessionRecords(8, now);
    records[1].turn.progress = [{ percent: 40, at: now - 5000, step: "Reading the specs" }];
    writeSessions(home.claude, records);
    listAsJobs(home.claude, records, now);
    const queue = path.join(home.claude, "korvane", "queue");
    fs.mkdirSync(queue, { recursive: true });
    fs.writeFileSync(
      path.join(queue, `${records[2].sessionId}.json`),
      JSON.stringify({ sessionId: records[2].sessionId, items: [{ id: "q1", text: "Run the linter", createdAt: now }] }),
    );
    const artifact = path.join(home.claude, "korvane/artifacts", records[1].sessionId, "notes");
    fs.mkdirSync(artifact, { recursive: true });
    fs.writeFileSync(path.join(artifact, "notes.md"), "# Release notes\n\nThe **map** works.");
    fs.writeFileSync(
      path.join(artifact, "manifest.json"),
      JSON.stringify({
        id: "notes",
        sessionId: records[1].sessionId,
        title: "Release notes",
        kind: "markdown",
        project: "acme-web",
        versions: [{ n: 1, file: "notes.md", createdAt: now - 60_000 }],
      }),
    );
    const ccusage = path.join(home.tmp, "ccusage");
    fs.mkdirSync(ccusage);
    const spend = (cost) => [{ date: day(new Date(now)), totalCost: cost, totalTokens: 90_000, modelBreakdowns: [{ modelName: "claude-sonnet-4-5", cost }] }];
    fs.writeFileSync(
      path.join(ccusage, "stdout"),
      JSON.stringify({ projects: { "-home-dev-acme-api": spend(4.5), "-home-dev-billing": spend(2.25), "-srv-builds-infra": spend(1) } }),
    );
    // A project no agent maps is named by the working folder its transcript records.
    const infra = path.join(home.claude, "projects", "-srv-builds-infra");
    fs.mkdirSync(infra, { recursive: true });
    fs.writeFileSync(path.join(infra, "old.jsonl"), `${JSON.stringify({ type: "user", cwd: "/srv/builds/infra" })}\n`);
    fs.mkdirSync(home.data, { recursive: true });
    fs.writeFileSync(path.join(home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));
    korvane = await startOn(home, { ...fakeClaudeEnv(), FAKE_CCUSAGE_DIR: ccusage });

    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await korvane?.quit();
    home?.remove();
    removeFakeCcusage();
  });

  /** A first start: no sessions, the plugin installed, the tour not yet seen. */
  const firstStart = async () => {
    const bare = makeHome();
    fs.mkdirSync(path.join(bare.claude, "plugins"), { recursive: true });
    fs.writeFileSync(
      path.join(bare.claude, "plugins", "installed_plugins.json"),
      JSON.stringify({ plugins: { "korvane@korvane": [{ scope: "user" }] } }),
    );
    const core = await startOn(bare);
    return { url: core.url, stop: async () => (await core.quit(), bare.remove()) };
  };

  for (const theme of ["light", "dark"]) {
    test(`every text of the main screens reads at 4.5:1 or more (${theme})`, async () => {
      const page = await browser.context.newPage();
      await page.emulateMedia({ colorScheme: theme, reducedMotion: "reduce" });
      await page.setViewportSize({ width: 1440, height: 900 });
      const faults = [];
      let costNames = [];
      let welcome;
      try {
        await page.goto(korvane.url);
        await page.waitForSelector(`[data-pane-agent] h1`);
        faults.push(...(await look(page, theme, "main")));
        await page.getByRole("tab", { name: /Conversation/ }).click();
        faults.push(...(await look(page, theme, "conversation")));
        await page.locator("[data-row]").first().click({ button: "right" });
        await page.getByRole("menu").waitFor();
        faults.push(...(await look(page, theme, "menu-agent")));
        await page.keyboard.press("Escape");
        await page.locator("[data-agent-list]").dispatchEvent("contextmenu");
        await page.getByRole("menuitem", { name: "Reset Order" }).waitFor();
        faults.push(...(await look(page, theme, "menu-sidebar")));
        await page.keyboard.press("Escape");
        await page.getByRole("button", { name: "Hide the sidebar" }).click();
        await page.locator("[data-rail]").getByRole("button", { name: "Costs" }).click({ button: "right" });
        await page.getByRole("menuitem", { name: "Open Costs in Its Own Window" }).waitFor();
        faults.push(...(await look(page, theme, "rail-menu")));
        await page.keyboard.press("Escape");
        await page.getByRole("button", { name: "Show the sidebar" }).click();
        for (const [nav, name, ready] of [
          ["Costs", "costs", "[data-table=projects]"],
          ["Up next", "upnext", "main"],
          ["Artifacts", "artifacts", "main"],
          ["Agents", "agents", "main"],
        ]) {
          await page.getByRole("button", { name: new RegExp(`^${nav}`) }).first().click();
          await page.waitForSelector(ready);
          // Neither pointer nor focus on the entry, as after its key: its key hint shows on the selected tint.
          await page.mouse.move(900, 450);
          await page.evaluate(() => document.activeElement?.blur());
          faults.push(...(await look(page, theme, name)));
          if (name === "costs")
            costNames = await page.locator("[data-project]").evaluateAll((els) => els.map((e) => e.dataset.project));
        }

        welcome = await firstStart();
        await page.goto(welcome.url);
        const tour = page.getByRole("dialog", { name: "Welcome to Korvane" });
        await tour.waitFor();
        faults.push(...(await look(page, theme, "onboarding-0")));
        await tour.getByRole("button", { name: "Get started" }).click();
        await tour.getByText("✓ Connected").waitFor();
        faults.push(...(await look(page, theme, "onboarding-1")));
        await tour.getByRole("button", { name: "Continue" }).click();
        await tour.getByRole("button", { name: /I'll use my own terminal/ }).click();
        faults.push(...(await look(page, theme, "onboarding-2")));
        await tour.getByRole("button", { name: "Wait for my session" }).click();
        await tour.getByText("Waiting for your agent").waitFor();
        faults.push(...(await look(page, theme, "onboarding-3")));
        await page.evaluate(() => window.dispatchEvent(new CustomEvent("korvane:tip", { detail: "welcome:done" })));
        await tour.getByText("Your first agent is on the bridge").waitFor();
        faults.push(...(await look(page, theme, "onboarding-3-done")));
        await tour.getByRole("button", { name: "Open the bridge" }).click();
        await page.locator("[data-empty]").waitFor();
        faults.push(...(await look(page, theme, "empty")));
      } finally {
        await page.close();
        await welcome?.stop();
      }
      assert.deepEqual(faults, []);
      assert.deepEqual(costNames.sort(), ["acme-api", "billing", "infra"]);
    });
  }
});
