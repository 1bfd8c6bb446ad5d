// The main frame's own pieces in Chromium against the real browser host: the
// pane header's chips, a slash command typed straight into a stale session's
// terminal, the sidebar's pills and request lines, the rail and its menus, the
// layout pictures and the empty state.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, describe, test } from "node:test";
import { openPage, until } from "./harness.mjs";
import { fakeClaudeEnv, fakeScenario, makeHome, skipTour, startOn, writeSessions } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";

describe("main frame pieces", () => {
  const now = Date.now();
  const record = (id, name, extra = {}) => ({
    sessionId: id,
    cwd: path.join(suite.home.tmp, name),
    project: name,
    name,
    status: "idle",
    startedAt: now - 600_000,
    updatedAt: now,
    context: { percent: 40 },
    ...extra,
  });

  const suite = pageSuite(async (home) => {
    for (const name of ["stale", "panel", "moving"]) fs.mkdirSync(path.join(home.tmp, name));
    const records = [
      // Its plugin last wrote five minutes ago: commands go straight into its terminal.
      record("s-stale", "stale", { updatedAt: now - 300_000 }),
      record("s-vscode", "panel", { host: { app: "VS Code", kind: "extension" } }),
      record("s-moving", "moving", { status: "working" }),
    ];
    writeSessions(home.claude, records);
    const job = (r, extra = {}) => ({ id: r.sessionId.slice(2, 10), sessionId: r.sessionId, name: r.name, cwd: r.cwd, startedAt: now - 60_000, pid: process.pid, ...extra });
    fakeScenario(home.claude, { agents: [job(records[0]), job(records[1], { kind: "interactive" }), job(records[2])] });
    const shared = path.join(home.claude, "korvane");
    fs.mkdirSync(path.join(shared, "requests"), { recursive: true });
    fs.writeFileSync(path.join(shared, "requests", "s-moving.json"), JSON.stringify({ action: "handoff" }));
    fs.mkdirSync(path.join(shared, "queue"), { recursive: true });
    fs.writeFileSync(
      path.join(shared, "queue", "s-moving.json"),
      JSON.stringify({ sessionId: "s-moving", items: [{ id: "q1", text: "Nightly check", after: { kind: "time", at: now + 3_600_000 } }] }),
    );
    skipTour(home);
    return fakeClaudeEnv();
  });

  const open = () => openPage(suite, { viewport: { width: 1440, height: 900 }, ready: "[data-row]" });

  test("a stale session's slash command goes straight into its terminal; a session elsewhere shows its host", async () => {
    const page = await open();
    await page.locator('[data-row="s-stale"] button').first().click();
    const pane = page.locator('[data-pane-agent="s-stale"]');
    await pane.locator(".xterm-rows").getByText(/attached to/).waitFor();
    await pane.getByRole("button", { name: /^Context/ }).click();
    await page.getByRole("menuitem", { name: /Compact now/ }).click();
    // The terminal echoes what was typed; the plugin was not asked.
    await pane.locator(".xterm-rows").getByText("/compact").waitFor();
    assert.equal(fs.existsSync(path.join(suite.home.claude, "korvane", "fill", "s-stale.json")), false);
    assert.equal(await page.getByText(/Typed \/compact/).count(), 0);

    await page.locator('[data-row="s-vscode"] button').first().click();
    const chip = page.locator('[data-pane-agent="s-vscode"]').getByText("In VS Code", { exact: true });
    await chip.waitFor();
    assert.equal(
      await chip.getAttribute("title"),
      "Running in the VS Code panel. Follow it here; keep working on it in VS Code.",
    );
    await page.close();
  });

  test("the sidebar counts scheduled items and tells a request; the rail keeps the menus", async () => {
    const page = await open();
    const upNext = page.locator("[data-sidebar] nav").getByRole("button", { name: /^Up next/ });
    assert.equal(await upNext.locator("[data-view-pill]").getAttribute("title"), "1 scheduled");
    assert.equal(await page.locator('[data-row="s-moving"] [data-request]').innerText(), "Moving into Korvane");

    await page.getByRole("button", { name: "Hide the sidebar" }).click();
    const rail = page.locator("aside[data-rail]");
    await rail.waitFor();
    assert.equal(await rail.locator("[data-scheduled-dot]").count(), 1);
    await rail.getByRole("button", { name: "Costs" }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Open Costs in Its Own Window" }).waitFor();
    await page.keyboard.press("Escape");
    await rail.locator('[data-rail-agent="s-stale"]').click({ button: "right" });
    await page.getByRole("menuitem", { name: "Reset Order" }).waitFor();
    // The browser host keeps Ctrl+Shift+W for the tab: its menus name the key the page receives.
    assert.match(await page.getByRole("menu").innerText(), /Alt\+Shift\+W/);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Show the sidebar" }).click();
    await page.close();
  });

  test("layouts are chosen from pictures, and compact panes from their switch", async () => {
    const page = await open();
    await page.locator('[data-row="s-stale"] button').first().click();
    await page.keyboard.press("Control+Shift+Backslash");
    await page.waitForSelector('[data-layout="2v"]');
    await page.getByRole("button", { name: "Layout and text size" }).click();
    const choice = page.getByRole("button", { name: "Three columns, the last one split" });
    assert.equal(await choice.locator("rect").count(), 4);
    assert.doesNotMatch(await page.getByRole("menu").innerText(), /c112/);
    await choice.click();
    await page.waitForSelector('[data-layout="c112"]');
    await page.getByRole("switch").check();
    await until(() => JSON.parse(fs.readFileSync(path.join(suite.home.data, "ui-state.json"), "utf8")).densePanes === true, "compact panes saved");
    await page.keyboard.press("Escape");
    // Back to one agent: no split is drawn.
    await page.keyboard.press("Control+Shift+Backslash");
    await until(async () => (await page.locator("[data-layout]").count()) === 0, "one agent again");
    await page.close();
  });

  test("the empty state starts an agent", async () => {
    const bare = makeHome();
    skipTour(bare);
    const core = await startOn(bare);
    const page = await suite.browser.context.newPage();
    try {
      await page.goto(core.url);
      await page.locator("[data-empty]").getByRole("button", { name: "Start an agent" }).click();
      await page.getByRole("heading", { name: "New agent" }).waitFor();
      assert.equal(await page.locator("#new-agent-folder").inputValue(), "");
    } finally {
      await page.close();
      await core.quit();
      bare.remove();
    }
  });
});

describe("glyphs of the page's text", () => {
  const suite = pageSuite(async (home) => {
    const now = Date.now();
    writeSessions(home.claude, [
      { sessionId: "s-marks", cwd: "/home/dev/marks", project: "marks", name: "marks agent", status: "idle", startedAt: now, updatedAt: now },
    ]);
    const queue = path.join(home.claude, "korvane", "queue");
    fs.mkdirSync(queue, { recursive: true });
    // Markers Claude Code prints, which the interface font and DejaVu lack.
    fs.writeFileSync(path.join(queue, "s-marks.json"), JSON.stringify({ v: 1, paused: false, items: [{ id: "q1", text: "accept edits ⏵⏵ then ⎿", createdAt: now }] }));
    skipTour(home);
  });

  test("markers in the interface font's text are drawn from the bundled fallbacks", async () => {
    const page = await suite.browser.context.newPage();
    await page.goto(suite.korvane.url);
    await page.getByText("Up next", { exact: true }).first().click();
    await page.getByText("accept edits", { exact: false }).first().waitFor();
    // A fallback's file loads only when the text drawn in a stack holding it needs one of its characters.
    const loaded = () =>
      page.evaluate(() => [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "")));
    await page.waitForFunction(() => document.fonts.status === "loaded");
    const families = await loaded();
    assert.ok(families.includes("Korvane Symbols") && families.includes("Korvane Last Resort"), families.join(", "));
    await page.close();
  });
});
