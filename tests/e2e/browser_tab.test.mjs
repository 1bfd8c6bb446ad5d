// Korvane in a browser tab, against the real browser host: the page's clipboard,
// its folder chooser and log view, and the tab's link to a core that stops,
// comes back on its kept address, or comes back as another run.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { before, describe, test } from "node:test";
import { openPage, until } from "./harness.mjs";
import { startOn, skipTour } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";

describe("browser tab", () => {
  let page, origin;
  const stable = { KORVANE_WEB_STABLE: "1" };

  const suite = pageSuite(async (home) => {
    fs.mkdirSync(path.join(home.tmp, "home", "code", "shop"), { recursive: true });
    skipTour(home);
    fs.mkdirSync(path.join(home.data, "scripts"), { recursive: true });
    fs.writeFileSync(path.join(home.data, "scripts", "shop-setup.log"), "installing\nsetup finished\n");
    return stable;
  });
  before(async () => {
    origin = new URL(suite.korvane.url).origin;
    await suite.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    page = await openPage(suite);
  });

  test("copy reaches the browser's clipboard", async () => {
    await page.bringToFront();
    await page.evaluate(() => window.__KORVANE__.invoke("copy_text", { text: "git switch main" }));
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "git switch main");
  });

  test("Alt+Shift+N opens New agent; its folder chooser picks inside home and refuses outside", async () => {
    await page.keyboard.press("Alt+Shift+N");
    await page.getByRole("button", { name: "Choose…" }).click();
    const chooser = page.getByRole("dialog", { name: "Choose a folder" });
    await chooser.locator('[data-folder="code"]').click();
    await chooser.locator('[data-folder="shop"]').click();
    await chooser.getByRole("button", { name: "Choose shop" }).click();
    await until(
      () => page.evaluate(() => [...document.querySelectorAll("input")].some((i) => i.value.endsWith("/code/shop"))),
      "the chosen folder in the form",
    );

    await page.getByRole("button", { name: "Choose…" }).click();
    await chooser.getByLabel("Folder path").fill("/etc");
    await chooser.getByLabel("Folder path").press("Enter");
    assert.match(await chooser.getByRole("alert").textContent(), /\/etc is outside your home folder\./);
    await chooser.getByRole("button", { name: "Cancel" }).click();
    await page.keyboard.press("Escape");
  });

  test("a script's log opens in the page; other files are refused", async () => {
    const log = path.join(suite.home.data, "scripts", "shop-setup.log");
    await page.evaluate(
      (p) =>
        window.__KORVANE__.invoke("host:emit", {
          event: "korvane://script",
          payload: { kind: "setup", workspace: "/w/shop", state: "failed", log: p },
        }),
      log,
    );
    await page.getByRole("button", { name: "Show log" }).click();
    const view = page.getByRole("dialog", { name: "Log shop-setup.log" });
    await until(async () => /setup finished/.test(await view.locator("[data-log-text]").textContent()), "the log text");
    await view.getByRole("button", { name: "Close" }).click();
    await assert.rejects(
      page.evaluate(() => window.__KORVANE__.invoke("log_text", { path: "/etc/passwd" })),
      /not one of Korvane's logs/,
    );
  });

  test("a stopped core is shown, the kept address brings the page back, another token says so", async () => {
    await page.evaluate(() => (window.__sameTab = true));
    await suite.korvane.quit();
    await page.waitForSelector('[data-connection="reconnecting"]');
    assert.match(await page.textContent('[data-connection="reconnecting"]'), /Disconnected — reconnecting…/);
    // Statuses underneath no longer count: the views are inert behind the notice.
    assert.equal(await page.evaluate(() => !!document.querySelector("[inert] main[data-root=main]")), true);

    suite.korvane = await startOn(suite.home, stable);
    assert.equal(new URL(suite.korvane.url).origin, origin);
    await page.waitForSelector("[data-connection]", { state: "detached" });
    assert.equal(await page.evaluate(() => window.__sameTab), true, "the tab was not reloaded");
    await page.waitForSelector('main[data-root="main"]');

    await suite.korvane.quit();
    fs.rmSync(path.join(suite.home.data, "web-address.json"));
    suite.korvane = await startOn(suite.home, { ...stable, KORVANE_WEB_PORT: new URL(origin).port });
    await until(
      async () => (await page.$('[data-connection="restarted"]')) !== null,
      "the restart notice",
    );
    assert.match(await page.textContent('[data-connection="restarted"]'), /Could not reach Korvane at this address/);

    // The new address pasted into the same tab changes only its fragment: the
    // tab takes the new token and comes back without a reload.
    await page.goto(suite.korvane.url);
    await page.waitForSelector("[data-connection]", { state: "detached", timeout: 45000 });
    assert.equal(await page.evaluate(() => window.__sameTab), true, "the tab was not reloaded");
    assert.equal(await page.evaluate(() => location.hash), "");
  });

  test("a core that comes back on another address: the tab says where to find it", async () => {
    await suite.korvane.quit();
    fs.rmSync(path.join(suite.home.data, "web-address.json"));
    suite.korvane = await startOn(suite.home, { KORVANE_WEB_PORT: "0" });
    assert.notEqual(new URL(suite.korvane.url).origin, origin);
    // Each try of the old address, as the tab makes it.
    const tries = [];
    page.on("websocket", (ws) => tries.push(ws));
    await page.waitForSelector('[data-connection="lost"]', { timeout: 45000 });
    const notice = await page.textContent('[data-connection="lost"]');
    assert.match(notice, /Korvane may have restarted on another address/);
    assert.match(notice, /Korvane is running at/);
    // The tab goes on trying; a try made after the notice, once it failed (the
    // next one starts only then), leaves the notice as it is.
    const seen = tries.length;
    await until(() => tries.length >= seen + 2, "two more tries of the old address");
    assert.ok(await page.$('[data-connection="lost"]'), "the notice went back to reconnecting");
    await page.goto(suite.korvane.url);
    await page.waitForSelector('main[data-root="main"]');
  });
});
