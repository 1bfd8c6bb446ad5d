// Korvane with the real Claude Code command line and its companion plugin, run
// offline against the Messages API stand-in: the plugin installed through
// Korvane's own command, an agent started from the New agent dialog through its
// turns, a permission it asks for, a prompt queued in Up next, a rename, a close
// that keeps the session, a hand-off from a terminal, and the setup script of a
// worktree Claude Code makes after it returned.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startMessagesApi } from "../messages_api/server.mjs";
import { launchBrowser, root, until } from "./harness.mjs";
import { makeHome, startOn } from "./page_fixture.mjs";
import { claudeBin, prepareClaudeFolder, realClaudeEnv, runClaude, stopClaude } from "./real_claude.mjs";

const SHOTS = process.env.KORVANE_SHOTS;
const git = (cwd, ...args) =>
  execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@t", ...args], { cwd, stdio: "ignore" });

describe("with the real Claude Code and the plugin", () => {
  let api, home, work, korvane, browser, page, agent, terminal;
  const shared = () => path.join(home.claude, "korvane");
  const readShared = (file) => JSON.parse(fs.readFileSync(path.join(shared(), file), "utf8"));
  const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__KORVANE__.invoke(c, a), [cmd, args]);
  // Waits until claude's agent list, as Korvane reads it, holds an entry `test` accepts.
  const listed = async (test, what) => {
    let seen;
    await until(async () => {
      seen = await invoke("list_agents");
      return (seen ?? []).some(test);
    }, what).catch((e) => {
      throw new Error(`${e.message}; the list: ${JSON.stringify(seen)}`);
    });
  };
  const row = () => page.locator(`[data-row="${agent}"]`);
  const pane = () => page.locator(`[data-pane-agent="${agent}"]`);
  const shot = async (name) => {
    if (!SHOTS) return;
    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.screenshot({ path: path.join(SHOTS, `real-${name}-${scheme}.png`) });
    }
    await page.emulateMedia({ colorScheme: "light" });
  };

  before(async () => {
    api = await startMessagesApi();
    home = makeHome();
    work = path.join(home.tmp, "work");
    fs.mkdirSync(path.join(work, ".conductor"), { recursive: true });
    fs.writeFileSync(path.join(work, "README.md"), "# work\n");
    fs.writeFileSync(path.join(work, ".conductor/settings.toml"), '[scripts]\nsetup = "touch setup-ran"\n');
    // Background sessions edit this checkout itself rather than a worktree of their own.
    fs.mkdirSync(path.join(work, ".claude"));
    fs.writeFileSync(path.join(work, ".claude/settings.json"), JSON.stringify({ worktree: { bgIsolation: "none" } }));
    git(work, "init", "-q");
    git(work, "add", ".");
    git(work, "commit", "-q", "-m", "start");
    // Edits go ahead; a shell command asks first.
    prepareClaudeFolder(home.claude, [work], { defaultMode: "default", allow: ["Write", "Edit"] });
    fs.mkdirSync(home.data, { recursive: true });
    fs.writeFileSync(path.join(home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));

    const hello = path.join(work, "hello.txt");
    api.on("make hello", { delay: 2500, tools: [{ name: "Write", input: { file_path: hello, content: "hello\n" } }] });
    api.on("make hello", { after: "Write", text: "Wrote hello.txt for you." });
    api.on("queued one", { text: "Reply to the queued prompt.\n\n```sh\nmake test\n```" });
    api.on("show link", { text: "Docs: https://example.com/guide/start here" });
    api.on("run touch", { tools: [{ name: "Bash", input: { command: "touch touched.txt", description: "touch a file" } }] });

    korvane = await startOn(home, realClaudeEnv(api));
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
    await page.setViewportSize({ width: 1300, height: 860 });
    await page.goto(korvane.url);
    await page.waitForSelector('main[data-root="main"]');
  });

  after(async () => {
    if (process.env.KORVANE_KEEP) console.log("kept", home.tmp);
    terminal?.kill("SIGKILL");
    await browser?.close();
    await korvane?.quit();
    if (home) stopClaude(home.claude, api);
    await api?.close();
    // Claude Code's processes may still be writing their last files as they end.
    try {
      if (home && !process.env.KORVANE_KEEP) fs.rmSync(home.tmp, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    } catch {
      // A spare process of claude's daemon still ending: the temporary folder stays.
    }
  });

  test("Korvane installs its plugin from the folder it ships with, offline", async () => {
    assert.equal(await invoke("install_plugin"), null);
    const list = runClaude(home.claude, api, ["plugin", "list"]);
    assert.match(list, /korvane@korvane/);
    assert.ok(list.includes(path.join(root, "plugin", "korvane")), list);
    assert.equal(typeof (await invoke("plugin_changed_at")), "number");
  });

  test("an agent started from the New agent dialog works a turn: its reply, its edit, its status", async () => {
    await page.getByRole("button", { name: "New agent", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "New agent" });
    await dialog.locator("#new-agent-folder").fill(work);
    await dialog.locator("#new-agent-name").fill("hello agent");
    await dialog.locator("#new-agent-instruction").fill("make hello");
    await dialog.getByRole("button", { name: "Start agent" }).click();
    agent = await until(
      () => page.locator("[data-pane-agent]").first().getAttribute("data-pane-agent"),
      "the new agent's pane",
    );
    await until(async () => (await row().getAttribute("data-status")) === "working", "the agent working");
    await shot("working");
    await until(async () => (await row().getAttribute("data-status")) === "idle", "the agent idle after its turn");
    await pane().getByText("Wrote hello.txt for you.").waitFor();
    await pane().getByText("make hello").first().waitFor();
    await shot("conversation");
    await pane().getByRole("tab", { name: /Changes/ }).click();
    await pane().locator('[data-file="hello.txt"]').waitFor();
    await shot("changes");
    await pane().getByRole("tab", { name: /Conversation/ }).click();
    const record = readShared(`sessions/${agent}.json`);
    assert.equal(record.name, "hello agent");
    assert.equal(record.lastTool.name, "Write");
    assert.ok(record.commands.includes("rename"));
  });

  test("signed in with an API key, the costs view says where plan limits come from", async () => {
    await page.getByText("Costs", { exact: true }).first().click();
    await page.locator("[data-no-limits]").getByText("Plan limits come with a Claude subscription login", { exact: false }).waitFor();
    await row().click();
    await pane().waitFor();
  });

  test("a prompt queued in Up next is sent at the next idle turn, logged and answered", async () => {
    const editor = page.getByPlaceholder(/Queue a prompt or \/command for/);
    await editor.fill("queued one");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const sent = await until(() => readShared(`queue/${agent}.sent.json`).sent, "the sent log");
    assert.equal(sent[0].text, "queued one");
    await pane().getByText("Reply to the queued prompt.").waitFor();
    await pane().getByText("queued one").first().waitFor();
    await until(async () => (await row().getAttribute("data-status")) === "idle", "idle again");
  });

  // Claude Code tracks the mouse in its terminal and redraws the link under the
  // pointer, underlined, whenever the pointer comes onto it.
  test("the host chip stays over a link in the agent's terminal while Claude Code redraws it under the pointer", async () => {
    await pane().getByRole("tab", { name: "Terminal" }).click();
    const term = pane().locator("[data-terminal]");
    await term.locator(".xterm-rows").waitFor();
    await term.click();
    await page.keyboard.type("show link");
    await page.keyboard.press("Enter");
    const linkRow = term.locator(".xterm-rows > div", { hasText: "https://example.com/guide/start" }).last();
    await linkRow.waitFor();
    await until(async () => (await row().getAttribute("data-status")) === "idle", "the turn over");
    const chip = term.locator(".term-link-chip");
    const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    for (let hover = 0; hover < 3; hover++) {
      // The link's rectangle as the overlay draws it on the reply's row.
      const box = await until(async () => {
        const r = await linkRow.boundingBox();
        for (const b of await term.locator(".term-link").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON())))
          if (Math.abs(b.y - r.y) < r.height / 2) return b;
        return null;
      }, "the link's rectangle");
      await page.mouse.move(box.x + box.width / 2, box.y - box.height * 3);
      // The row is drawn anew once Claude Code has answered the pointer's arrival.
      await linkRow.evaluate((el) => {
        window.__redrawn = false;
        new MutationObserver((_, o) => {
          window.__redrawn = true;
          o.disconnect();
        }).observe(el, { childList: true, subtree: true, characterData: true });
      });
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await until(() => page.evaluate(() => window.__redrawn), "Claude Code's redraw of the hovered link");
      await frames();
      assert.equal(await chip.isVisible(), true, `the chip at hover ${hover}`);
      assert.equal(await chip.innerText(), "example.com");
    }
    await page.mouse.move(1, 1);
    await until(async () => (await chip.count()) === 0, "the chip gone with the pointer");
  });

  test("the agent's terminal fits each pane it moves to and shows its screen, with nobody pressing a key", async () => {
    const term = pane().locator("[data-terminal]");
    for (const layout of ["2v", "1"]) {
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press("Control+Shift+Backslash");
      if (layout === "1") await until(async () => (await page.locator("[data-layout]").count()) === 0, "one pane");
      else await page.locator(`[data-layout="${layout}"]`).waitFor();
      const fitted = await until(async () => {
        const m = await term.evaluate((el) => {
          const screen = el.querySelector(".xterm-screen").getBoundingClientRect();
          const view = el.getBoundingClientRect();
          return {
            fits: screen.width <= view.width + 1 && screen.width >= view.width - 40 && screen.height <= view.height + 1,
            text: el.querySelector(".xterm-rows").textContent,
          };
        });
        return m.fits && m.text.includes("show link") && m.text.includes("example.com") && m;
      }, `the terminal fitted and drawn in layout ${layout}`);
      assert.ok(fitted);
    }
  });

  test("a rename reaches the session, which takes the new name", async () => {
    await invoke("rename_session", { sessionId: agent, name: "renamed agent" });
    await row().getByText("renamed agent").waitFor();
    assert.equal(fs.existsSync(path.join(shared(), "fill", `${agent}.json`)), false, "the request was taken");
  });

  test("a permission request shows the agent needs you", async () => {
    await invoke("queue_save", {
      sessionId: agent,
      queue: { v: 1, paused: false, items: [{ id: "q_touch001", text: "run touch", createdAt: Date.now() }] },
    });
    await until(async () => (await row().getAttribute("data-status")) === "waiting", "the agent waiting");
    await pane().getByText("Waiting for a permission").waitFor();
    await pane().getByText("Allow Bash(touch touched.txt)?").waitFor();
    await shot("needs-you");
  });

  test("a closed agent stays listed, ended and resumable", async () => {
    await page.evaluate(() => {
      window.__lists = 0;
      for (const name of ["korvane://agents", "korvane://agents-read"]) window.__KORVANE__.listen(name, () => window.__lists++);
    });
    assert.equal(await invoke("agent_close", { sessionId: agent }), "stopped");
    await until(() => readShared(`sessions/${agent}.json`).status === "ended", "the record marked ended");
    // Two agent lists without it: a session taken for one that died would be hidden by now.
    const lists = await page.evaluate(() => window.__lists);
    await until(async () => (await page.evaluate(() => window.__lists)) >= lists + 2, "two more agent lists");
    assert.equal(await row().getAttribute("data-status"), "ended");
    await pane().getByRole("tab", { name: /Session/ }).click();
    const ended = page.locator(`[data-ended-view="${agent}"]`);
    await ended.getByRole("button", { name: "Resume in Korvane" }).waitFor();
    // Its last reply, the queued prompt's answer, is drawn as Markdown: a code block, no fences.
    assert.match(readShared(`sessions/${agent}.json`).lastReply, /```sh/);
    await ended.locator("pre code").getByText("make test").waitFor();
    assert.doesNotMatch(await ended.innerText(), /```/);
    await shot("closed");
  });

  test("a scripted claude -p run leaves no agent behind once it has ended", async () => {
    const id = randomUUID();
    const env = { PATH: "/usr/bin:/bin", HOME: path.join(home.tmp, "home"), CLAUDE_CONFIG_DIR: home.claude, ...realClaudeEnv(api) };
    const out = await new Promise((resolve, reject) =>
      execFile(claudeBin, ["-p", "--session-id", id, "scripted one"], { cwd: work, env, timeout: 60000 }, (e, stdout) =>
        e ? reject(e) : resolve(stdout),
      ),
    );
    assert.match(out, /OK\./);
    assert.equal(fs.existsSync(path.join(shared(), "sessions", `${id}.json`)), false, "the run's record is gone");
    // Two agent lists later the page still shows no row for it (an ended record would be one).
    await page.evaluate(() => {
      window.__passes = 0;
      window.__KORVANE__.listen("korvane://agents-read", () => window.__passes++);
      window.__KORVANE__.listen("korvane://agents", () => window.__passes++);
    });
    await until(async () => (await page.evaluate(() => window.__passes)) >= 2, "two more agent lists");
    assert.equal(await page.locator(`[data-row="${id}"]`).count(), 0);
    assert.ok(!(await invoke("load_snapshot")).sessions.some((r) => r.sessionId === id));
  });

  test("a hand-off request is served by the session in a terminal, which leaves it", async () => {
    const before = new Set(fs.readdirSync(path.join(shared(), "sessions")));
    terminal = spawn("script", ["-qfec", claudeBin, "/dev/null"], {
      cwd: work,
      env: {
        PATH: `${path.dirname(claudeBin)}:/usr/bin:/bin`,
        HOME: path.join(home.tmp, "home"),
        CLAUDE_CONFIG_DIR: home.claude,
        ...realClaudeEnv(api),
        TERM: "xterm-256color",
        SHELL: "/bin/sh",
      },
      stdio: ["pipe", fs.openSync(path.join(home.tmp, "terminal.log"), "w"), "ignore"],
    });
    const left = new Promise((resolve) => terminal.once("exit", resolve));
    const file = await until(
      () => fs.readdirSync(path.join(shared(), "sessions")).find((f) => !before.has(f) && /^[^.].*\.json$/.test(f)),
      "the terminal session's record",
    );
    const id = file.replace(/\.json$/, "");
    await listed((a) => a.sessionId === id && a.kind === "interactive", "claude listing the terminal session");
    await page.evaluate(() => {
      window.__handedOff = [];
      window.__KORVANE__.listen("korvane://handoff-done", (p) => window.__handedOff.push(p));
    });
    await invoke("handoff_start", { sessionId: id, name: "terminal agent", cwd: work });
    await until(() => readShared(`requests/${id}.json`).servedAt, "the request marked served");
    await left;
    const done = await until(
      () => page.evaluate((from) => window.__handedOff.find((h) => h.from === from), id),
      "the hand-off to finish",
    );
    await listed((a) => a.sessionId === done.to && a.kind === "background", "the session running on as a background job");
  });

  test("a worktree Claude Code makes after it returned gets the repository's setup script", async () => {
    await invoke("new_agent", { cwd: work, name: "tree agent", prompt: null, worktree: "wt setup", from: null });
    const marker = path.join(work, ".claude", "worktrees", "wt-setup", "setup-ran");
    await until(() => fs.existsSync(marker), "the setup script's file in the new worktree", 30000);
  });

  test("a worktree's agent is recorded with its repository and listed in the repository's group", async () => {
    const tree = fs.realpathSync(path.join(work, ".claude", "worktrees", "wt-setup"));
    const record = await until(() => {
      for (const f of fs.readdirSync(path.join(shared(), "sessions")).filter((n) => n.endsWith(".json"))) {
        const r = readShared(`sessions/${f}`);
        if (r.cwd === tree && r.repo) return r;
      }
    }, "the worktree session's record with its repository");
    assert.equal(record.repo.root, fs.realpathSync(work));
    assert.equal(record.project, "work");
    // The main checkout's agent and the worktree's share one group, named after the repository.
    await page.locator(`[data-row="${record.sessionId}"]`).waitFor();
    const groups = await page.locator("[data-group]").evaluateAll((els) => els.map((e) => e.getAttribute("data-group")));
    assert.deepEqual(groups, ["work"]);
  });
});
