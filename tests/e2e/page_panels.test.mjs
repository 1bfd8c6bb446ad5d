// The agent pane's Run and Changes tabs and the update banner in Chromium
// against the real browser host, on a temporary git repository.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { until } from "./harness.mjs";
import { writeSessions, skipTour } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";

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
  let repo, batches;
  const id = "s-run-1";
  // A repository whose run action prints 100 numbered lines in ten batches,
  // each once the test has shown the Run tab again and touched its go file.
  const printer = "s-run-lines";
  // A repository whose run action prints one line and ends.
  const quicker = "s-run-quick";

  const suite = pageSuite(async (home) => {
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
    batches = path.join(home.tmp, "batches");
    fs.mkdirSync(batches);
    const lines = path.join(home.tmp, "lines");
    fs.mkdirSync(lines);
    fs.writeFileSync(
      path.join(lines, "conductor.json"),
      JSON.stringify({
        scripts: {
          run:
            `for b in 0 1 2 3 4 5 6 7 8 9; do while [ ! -e '${batches}'/go-$b ]; do sleep 0.02; done; ` +
            `for i in 0 1 2 3 4 5 6 7 8 9; do echo line-$b$i; sleep 0.03; done; touch '${batches}'/done-$b; done; sleep 30`,
        },
      }),
    );
    execFileSync("git", ["init", "-q"], { cwd: lines });
    const quick = path.join(home.tmp, "quick");
    fs.mkdirSync(quick);
    fs.writeFileSync(path.join(quick, "conductor.json"), JSON.stringify({ scripts: { run: "echo quick-$$" } }));
    execFileSync("git", ["init", "-q"], { cwd: quick });
    const now = Date.now();
    writeSessions(home.claude, [
      { sessionId: id, cwd: repo, project: "repo", name: "login work", status: "idle", startedAt: now, updatedAt: now, branch: "main" },
      { sessionId: printer, cwd: lines, project: "lines", name: "line printer", status: "idle", startedAt: now, updatedAt: now, branch: "main" },
      { sessionId: quicker, cwd: quick, project: "quick", name: "quick run", status: "idle", startedAt: now, updatedAt: now, branch: "main" },
    ]);
    skipTour(home);
  });

  const open = async (agent = id, height = 860) => {
    const page = await suite.browser.context.newPage();
    await page.setViewportSize({ width: 1300, height });
    await page.goto(suite.korvane.url);
    await page.locator(`[data-row="${agent}"]`).click();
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

  test("a run action's output reaches its terminal whole across tab switches", async () => {
    // Tall enough that every line printed stays on the terminal's screen.
    const page = await open(printer, 2800);
    const run = page.getByRole("tab", { name: /^Run/ });
    await run.click();
    await page.getByRole("button", { name: "Run run" }).click();
    await page.waitForSelector("[data-terminal] .xterm-rows");
    // Each batch is printed while the tab is shown again: the view refits the
    // terminal and asks the script for a redraw right then.
    for (let b = 0; b < 10; b++) {
      await page.getByRole("tab", { name: /^Conversation/ }).click();
      await run.click();
      await page.waitForSelector("[data-terminal] .xterm-rows");
      fs.writeFileSync(path.join(batches, `go-${b}`), "");
      await until(() => fs.existsSync(path.join(batches, `done-${b}`)), `batch ${b} printed`);
    }
    const printed = () =>
      page.evaluate(() =>
        [...document.querySelectorAll("[data-terminal] .xterm-rows > div")]
          .map((row) => row.textContent.trim())
          .filter((t) => /^line-\d\d$/.test(t)),
      );
    const want = Array.from({ length: 100 }, (_, i) => `line-${String(i).padStart(2, "0")}`);
    let seen = [];
    await until(async () => (seen = await printed()).length >= 100, "every line drawn").catch(() => {});
    assert.deepEqual(seen, want);
    await page.getByRole("button", { name: "Stop run" }).click();
    await page.close();
  });

  test("an action that ended by itself offers ▶ again and runs afresh", async () => {
    const page = await open(quicker);
    await page.getByRole("tab", { name: /^Run/ }).click();
    const rows = () => page.locator("[data-terminal] .xterm-rows").innerText();
    const runOnce = async () => {
      await page.getByRole("button", { name: "Run run" }).click();
      await page.getByText("The command ended.").waitFor();
      // The pill tells the truth: nothing runs, ▶ starts it again.
      await page.getByRole("button", { name: "Run run" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Stop run" }).count(), 0);
    };
    await runOnce();
    // A second run opens a fresh terminal: one line of output, not the old one too.
    await runOnce();
    const text = await rows();
    assert.equal(text.match(/quick-\d+/g).length, 1, text);
    await page.close();
  });

  test("a pane's tabs fit a wide pane with their keys; a narrow one fades where tabs are cut off", async () => {
    const page = await open(quicker);
    const tabs = page.locator('[data-pane-agent] [role="tablist"]').first();
    const row = () =>
      tabs.evaluate((nav) => ({
        cut: [...nav.querySelectorAll('[role="tab"]')].some(
          (t) => t.getBoundingClientRect().right > nav.getBoundingClientRect().right + 0.5,
        ),
        more: nav.dataset.more === "true",
        faded: getComputedStyle(nav).maskImage.includes("gradient"),
      }));
    const wide = await row();
    assert.deepEqual(wide, { cut: false, more: false, faded: false });
    await page.getByText("Ctrl+5").waitFor();
    await page.setViewportSize({ width: 900, height: 860 });
    await until(async () => (await row()).more, "the row to say more tabs lie to the right");
    assert.deepEqual(await row(), { cut: true, more: true, faded: true });
    assert.equal(await page.getByRole("tab", { name: /^Run/ }).getAttribute("title"), "Run (Ctrl+5)");
    // Scrolled to its end, the row shows its last tab whole and fades no more.
    await tabs.evaluate((nav) => nav.scrollTo({ left: nav.scrollWidth }));
    await until(async () => !(await row()).more, "the fade to go at the row's end");
    await page.close();
  });

  test("the saved text size sizes the terminal and the pane's tab, and a change applies at once", async () => {
    const invoke = (page, cmd, args) => page.evaluate(([c, a]) => window.__KORVANE__.invoke(c, a), [cmd, args]);
    const measure = (page) =>
      page.evaluate(() => {
        const rows = document.querySelector("[data-terminal] .xterm-rows");
        return {
          font: getComputedStyle(rows).fontSize,
          // The row as drawn, zoom and all.
          row: rows.firstElementChild.getBoundingClientRect().height,
          zoom: getComputedStyle(document.querySelector('[data-tab="run"]')).zoom,
        };
      });
    const runAt = async (font) => {
      const page = await open();
      await page.getByRole("tab", { name: /^Run/ }).click();
      await page.getByRole("button", { name: "Run run" }).click();
      const rows = page.locator("[data-terminal] .xterm-rows");
      await until(async () => (await rows.innerText()).includes("Continue?"), "the action's question");
      const at = await until(async () => {
        const m = await measure(page);
        return m.font === font && m;
      }, `the terminal at ${font}`);
      return { page, at };
    };
    // 12.5 px at scale 1; the scale saved, a new window opens at 12.5 px × 1.4.
    const plain = await runAt("12.5px");
    assert.equal(plain.at.zoom, "1");
    await plain.page.getByRole("button", { name: "Stop run" }).click();
    await invoke(plain.page, "ui_state_save", { state: { onboarded: true, textScale: 1.4 } });
    await plain.page.close();
    const { page, at } = await runAt("17.5px");
    try {
      assert.equal(at.zoom, "1.4");
      // The tab's zoom is taken back around the terminal: its rows grow with
      // the font alone, not by the scale twice.
      const grown = at.row / plain.at.row;
      assert.ok(grown > 1.25 && grown < 1.55, JSON.stringify({ plain: plain.at, at }));
      if (process.env.KORVANE_SHOTS)
        for (const scheme of ["light", "dark"]) {
          await page.emulateMedia({ colorScheme: scheme });
          await page.screenshot({ path: path.join(process.env.KORVANE_SHOTS, `run-terminal-140-${scheme}.png`) });
        }
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press("Control+Shift+Equal");
      await until(async () => (await measure(page)).font === "19px", "the terminal at the next size");
      assert.equal((await measure(page)).zoom, "1.5");
      await page.getByRole("button", { name: "Stop run" }).click();
    } finally {
      await invoke(page, "ui_state_save", { state: { onboarded: true } });
      await page.close();
    }
  });

  test("a review note on the Changes tab arrives in the agent's queue file", async () => {
    // The diff comes from a stand-in answer; the note goes through the core's real queue save.
    await suite.browser.context.routeWebSocket(/\/bridge/, (ws) => {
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
    const queueFile = path.join(suite.home.claude, "korvane", "queue", `${id}.json`);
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
    await suite.browser.context.unrouteAll();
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
