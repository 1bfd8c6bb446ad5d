// The agent pane's Run and Changes tabs and the update banner in Chromium
// against the real browser host, on a temporary git repository.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, until } from "./harness.mjs";
import { makeHome, startOn, writeSessions } from "./page_fixture.mjs";

const DIFF = {
  root: "",
  branch: "feature/login",
  base: "main",
  defaultBranch: "main",
  commits: 2,
  files: [
    {
      path: "src/login.ts",
      from: null,
      status: "modified",
      additions: 1,
      deletions: 1,
      binary: false,
      hunks: "@@ -3,3 +3,3 @@ export function login()\n   const user = read();\n-  return check(user);\n+  return verify(user);\n   // done\n",
      truncated: false,
    },
  ],
  truncated: false,
};

describe("workspace tabs and update banner", () => {
  let home, korvane, browser, repo;
  const id = "s-run-1";

  before(async () => {
    home = makeHome();
    repo = path.join(home.tmp, "repo");
    fs.mkdirSync(repo);
    const git = (...a) => execFileSync("git", a, { cwd: repo, stdio: "ignore" });
    git("init", "-q", "-b", "main");
    fs.writeFileSync(
      path.join(repo, "conductor.json"),
      // Its port, a coloured word, a progress line drawn over itself, then a question.
      JSON.stringify({
        scripts: {
          run:
            "echo served-on-$CONDUCTOR_PORT; printf '\\033[31mred-word\\033[0m\\n'; " +
            "for p in 10 50 100; do printf '\\rprogress %s%%' $p; done; " +
            "printf '\\nContinue? '; read answer; echo answered-$answer; sleep 30",
        },
      }),
    );
    git("add", "-A");
    git("-c", "user.email=t@t", "-c", "user.name=t", "commit", "-qm", "init");
    const now = Date.now();
    writeSessions(home.claude, [
      { sessionId: id, cwd: repo, project: "repo", name: "login work", status: "idle", startedAt: now, updatedAt: now, branch: "main" },
    ]);
    fs.mkdirSync(home.data, { recursive: true });
    fs.writeFileSync(path.join(home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));
    korvane = await startOn(home);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await korvane?.quit();
    home?.remove();
  });

  const open = async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1300, height: 860 });
    await page.goto(korvane.url);
    await page.locator(`[data-row="${id}"]`).click();
    return page;
  };

  test("the Run tab starts the repository's action in a terminal that takes input, and stops it", async () => {
    const page = await open();
    await page.getByRole("tab", { name: /^Run/ }).click();
    await page.getByText("Scripts from conductor.json.").waitFor();
    const line = await page.getByText(/Ports \d+–\d+/).innerText();
    const port = Number(/Ports (\d+)/.exec(line)[1]);
    assert.ok(port >= 55100, line);
    assert.equal(await page.getByText("Scripts…").count(), 0);
    // The pill's word starts the action as its ▶ does: one control.
    await page.locator('[data-action="run"]').getByText("run", { exact: true }).click();
    const term = page.locator("[data-terminal]");
    // The terminal's rows, as the emulator draws them (headless Chromium draws them in the DOM).
    const rows = () => page.locator("[data-terminal] .xterm-rows").innerText();
    await until(async () => (await rows()).includes("Continue?"), "the action's question");
    const text = await rows();
    assert.ok(text.includes(`served-on-${port}`), text);
    // The progress line was redrawn in place, not run together.
    assert.match(text, /progress 100%/);
    assert.doesNotMatch(text, /progress 10%progress/);
    // The colour reached the screen.
    assert.equal(await page.locator("[data-terminal] .xterm-rows span.xterm-fg-1").first().innerText(), "red-word");
    // What is typed reaches the script.
    await term.click();
    await page.keyboard.type("yes\n");
    await until(async () => (await rows()).includes("answered-yes"), "the script's answer");
    await page.getByRole("button", { name: "Stop run" }).click();
    await page.getByText("Press ▶ to run it here.").waitFor();
    assert.equal(await term.count(), 0);
    await page.close();
  });

  test("a review note on the Changes tab arrives in the agent's queue file", async () => {
    // The diff comes from a stand-in answer; the note goes through the core's real queue save.
    await browser.context.routeWebSocket(/\/bridge/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((m) => {
        let msg;
        try {
          msg = JSON.parse(String(m));
        } catch {
          msg = null;
        }
        if (msg?.cmd === "agent_changes") ws.send(JSON.stringify({ id: msg.id, ok: { ...DIFF, root: repo } }));
        else server.send(m);
      });
    });
    const queueFile = path.join(home.claude, "korvane", "queue", `${id}.json`);
    fs.mkdirSync(path.dirname(queueFile), { recursive: true });
    fs.writeFileSync(queueFile, JSON.stringify({ v: 1, paused: false, items: [{ id: "q_existing", text: "earlier", createdAt: 1 }] }));
    const page = await open();
    await page.getByRole("tab", { name: /^Changes/ }).click();
    await page.getByText("feature/login since main").waitFor();
    const removed = page.locator("tr", { hasText: "return check(user);" });
    await removed.hover();
    await removed.getByRole("button", { name: "Add a review note on this line" }).click();
    await page.getByPlaceholder("What should the agent change here?").fill("Why not keep check?");
    await page.getByRole("button", { name: "Add note" }).click();
    await page.getByRole("button", { name: "Send to login work" }).click();
    await page.getByText("Your review note sent to login work.").waitFor();
    const queue = JSON.parse(fs.readFileSync(queueFile, "utf8"));
    assert.deepEqual(
      queue.items.map((i) => i.id === "q_existing" || i.text),
      [true, "Review notes on your changes. Address each one, then summarise what you changed:\n\nsrc/login.ts:\n- Line 4 (removed line): Why not keep check?\n  > return check(user);"],
    );
    assert.equal(await page.getByText("1 review note").count(), 0);
    await page.close();
    await browser.context.unrouteAll();
  });

  test("the update banner appears on the core's update event", async () => {
    const page = await open();
    assert.equal(await page.locator("[data-update-banner]").count(), 0);
    // A second connection of the main window sends the event through the host.
    await page.evaluate(async () => {
      const token = sessionStorage.getItem("korvane.token");
      const ws = new WebSocket(`ws://${location.host}/bridge?window=main`);
      await new Promise((r) => (ws.onopen = r));
      ws.send(JSON.stringify({ token }));
      ws.send(JSON.stringify({ id: 1, cmd: "host:emit", args: { event: "korvane://update", payload: { version: "9.9.9", notes: null } } }));
      await new Promise((r) => (ws.onmessage = r));
      ws.close();
    });
    const banner = page.locator("[data-update-banner]");
    await banner.getByText("Korvane 9.9.9 is available").waitFor();
    await banner.getByRole("button", { name: "Install & restart" }).click();
    await page.getByText(/^The update failed: /).waitFor();
    assert.equal(await banner.getByRole("button", { name: "Install & restart" }).isEnabled(), true);
    await page.close();
  });
});
