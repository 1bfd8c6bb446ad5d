// Korvane with the real Claude Code command line and its companion plugin, run
// offline against the Messages API stand-in: the plugin installed through
// Korvane's own command, an agent started from the New agent dialog through its
// turns, a permission it asks for, a prompt queued in Up next, a rename, a close
// by its key that keeps the session, a hand-off from a terminal, the setup script
// of a worktree Claude Code makes after it returned, a worktree agent that stays
// in its worktree, a resume with the gateway the user's login shell exports
// (Korvane itself is started without it, as from a desktop launcher), and review
// notes to a closed agent, which ask before resuming it.
import assert from "node:assert/strict";
import { execFile, execFileSync, spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startMessagesApi } from "../messages_api/server.mjs";
import { launchBrowser, openPage, root, until } from "./harness.mjs";
import { makeHome, startOn } from "./page_fixture.mjs";
import {
  claudeBin,
  gatewayInLoginShell,
  prepareClaudeFolder,
  realClaudeEnv,
  runClaude,
  stopClaude,
} from "./real_claude.mjs";

const SHOTS = process.env.KORVANE_SHOTS;
const git = (cwd, ...args) =>
  execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@t", ...args], {
    cwd,
    stdio: "ignore",
  });

describe("with the real Claude Code and the plugin", () => {
  let api, home, work, korvane, browser, page, agent, terminal;
  const shared = () => path.join(home.claude, "korvane");
  const readShared = (file) =>
    JSON.parse(fs.readFileSync(path.join(shared(), file), "utf8"));
  const invoke = (cmd, args = {}) =>
    page.evaluate(([c, a]) => window.__KORVANE__.invoke(c, a), [cmd, args]);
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
      await page.screenshot({
        path: path.join(SHOTS, `real-${name}-${scheme}.png`),
      });
    }
    await page.emulateMedia({ colorScheme: "light" });
  };

  before(async () => {
    api = await startMessagesApi();
    home = makeHome();
    work = path.join(home.tmp, "work");
    fs.mkdirSync(path.join(work, ".conductor"), { recursive: true });
    fs.writeFileSync(path.join(work, "README.md"), "# work\n");
    fs.writeFileSync(
      path.join(work, ".conductor/settings.toml"),
      '[scripts]\nsetup = "touch setup-ran"\n',
    );
    // Background sessions edit this checkout itself rather than a worktree of their own.
    fs.mkdirSync(path.join(work, ".claude"));
    fs.writeFileSync(
      path.join(work, ".claude/settings.json"),
      JSON.stringify({ worktree: { bgIsolation: "none" } }),
    );
    git(work, "init", "-q");
    git(work, "add", ".");
    git(work, "commit", "-q", "-m", "start");
    // Edits go ahead; a shell command asks first.
    prepareClaudeFolder(home.claude, [work], {
      defaultMode: "default",
      allow: ["Write", "Edit"],
    });
    fs.mkdirSync(home.data, { recursive: true });
    fs.writeFileSync(
      path.join(home.data, "ui-state.json"),
      JSON.stringify({ onboarded: true }),
    );

    const hello = path.join(work, "hello.txt");
    api.on("make hello", {
      delay: 2500,
      tools: [
        { name: "Write", input: { file_path: hello, content: "hello\n" } },
      ],
    });
    api.on("make hello", { after: "Write", text: "Wrote hello.txt for you." });
    api.on("queued one", {
      text: "Reply to the queued prompt.\n\n```sh\nmake test\n```",
    });
    api.on("show link", { text: "Docs: https://example.com/guide/start here" });
    api.on("run touch", {
      tools: [
        {
          name: "Bash",
          input: { command: "touch touched.txt", description: "touch a file" },
        },
      ],
    });

    api.on("after resume", { text: "Back, through the gateway." });

    korvane = await startOn(home, gatewayInLoginShell(api));
    browser = await launchBrowser();
    page = await openPage({ korvane, browser }, { viewport: { width: 1300, height: 860 } });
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
      if (home && !process.env.KORVANE_KEEP)
        fs.rmSync(home.tmp, {
          recursive: true,
          force: true,
          maxRetries: 20,
          retryDelay: 250,
        });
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
      () =>
        page
          .locator("[data-pane-agent]")
          .first()
          .getAttribute("data-pane-agent"),
      "the new agent's pane",
    );
    await until(
      async () => (await row().getAttribute("data-status")) === "working",
      "the agent working",
    );
    await shot("working");
    await until(
      async () => (await row().getAttribute("data-status")) === "idle",
      "the agent idle after its turn",
    );
    await pane().getByText("Wrote hello.txt for you.").waitFor();
    await pane().getByText("make hello").first().waitFor();
    await shot("conversation");
    await pane()
      .getByRole("tab", { name: /Changes/ })
      .click();
    await pane().locator('[data-file="hello.txt"]').waitFor();
    await shot("changes");
    await pane()
      .getByRole("tab", { name: /Conversation/ })
      .click();
    const record = readShared(`sessions/${agent}.json`);
    assert.equal(record.name, "hello agent");
    assert.equal(record.lastTool.name, "Write");
    assert.ok(record.commands.includes("rename"));
  });

  test("signed in with an API key, the costs view says where plan limits come from", async () => {
    await page.getByText("Costs", { exact: true }).first().click();
    await page
      .locator("[data-no-limits]")
      .getByText("Plan limits come with a Claude subscription login", {
        exact: false,
      })
      .waitFor();
    await row().click();
    await pane().waitFor();
  });

  test("a prompt queued in Up next is sent at the next idle turn, logged and answered", async () => {
    const editor = page.getByPlaceholder(/Queue a prompt or \/command for/);
    await editor.fill("queued one");
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const sent = await until(
      () => readShared(`queue/${agent}.sent.json`).sent,
      "the sent log",
    );
    assert.equal(sent[0].text, "queued one");
    await pane().getByText("Reply to the queued prompt.").waitFor();
    await pane().getByText("queued one").first().waitFor();
    await until(
      async () => (await row().getAttribute("data-status")) === "idle",
      "idle again",
    );
  });

  test("the agent's earlier prompts are recorded and the palette finds them", async () => {
    const prompts = await until(() => {
      const list = readShared(`sessions/${agent}.json`).activity;
      return Array.isArray(list) && list.length >= 2 && list;
    }, "the prompts in the record");
    assert.deepEqual(
      prompts.map((p) => [p.kind, p.text]),
      [
        ["prompt", "make hello"],
        ["prompt", "queued one"],
      ],
    );
    await page.keyboard.press("Control+Shift+KeyK");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.getByPlaceholder("Search windows, agents, prompts, artifacts…").fill("make hello");
    await palette.getByRole("heading", { name: "Prompts" }).waitFor();
    await palette.locator("[data-index]").filter({ hasText: "make hello" }).first().waitFor();
    await page.keyboard.press("Escape");
    await palette.waitFor({ state: "detached" });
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
    const linkRow = term
      .locator(".xterm-rows > div", {
        hasText: "https://example.com/guide/start",
      })
      .last();
    await linkRow.waitFor();
    await until(
      async () => (await row().getAttribute("data-status")) === "idle",
      "the turn over",
    );
    const chip = term.locator(".term-link-chip");
    const frames = () =>
      page.evaluate(
        () =>
          new Promise((r) =>
            requestAnimationFrame(() => requestAnimationFrame(r)),
          ),
      );
    for (let hover = 0; hover < 3; hover++) {
      // The link's rectangle as the overlay draws it on the reply's row.
      const box = await until(async () => {
        const r = await linkRow.boundingBox();
        for (const b of await term
          .locator(".term-link")
          .evaluateAll((els) =>
            els.map((e) => e.getBoundingClientRect().toJSON()),
          ))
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
      await until(
        () => page.evaluate(() => window.__redrawn),
        "Claude Code's redraw of the hovered link",
      );
      await frames();
      assert.equal(await chip.isVisible(), true, `the chip at hover ${hover}`);
      assert.equal(await chip.innerText(), "example.com");
    }
    await page.mouse.move(1, 1);
    await until(
      async () => (await chip.count()) === 0,
      "the chip gone with the pointer",
    );
  });

  test("the agent's terminal fits each pane it moves to and shows its screen, with nobody pressing a key", async () => {
    const term = pane().locator("[data-terminal]");
    for (const layout of ["2v", "1"]) {
      await page.evaluate(() => document.activeElement?.blur());
      await page.keyboard.press("Control+Shift+Backslash");
      if (layout === "1")
        await until(
          async () => (await page.locator("[data-layout]").count()) === 0,
          "one pane",
        );
      else await page.locator(`[data-layout="${layout}"]`).waitFor();
      const fitted = await until(async () => {
        const m = await term.evaluate((el) => {
          const screen = el
            .querySelector(".xterm-screen")
            .getBoundingClientRect();
          const view = el.getBoundingClientRect();
          return {
            fits:
              screen.width <= view.width + 1 &&
              screen.width >= view.width - 40 &&
              screen.height <= view.height + 1,
            text: el.querySelector(".xterm-rows").textContent,
          };
        });
        return (
          m.fits &&
          m.text.includes("show link") &&
          m.text.includes("example.com") &&
          m
        );
      }, `the terminal fitted and drawn in layout ${layout}`);
      assert.ok(fitted);
    }
  });

  test("a rename reaches the session, which takes the new name", async () => {
    await invoke("rename_session", { sessionId: agent, name: "renamed agent" });
    await row().getByText("renamed agent").waitFor();
    assert.equal(
      fs.existsSync(path.join(shared(), "fill", `${agent}.json`)),
      false,
      "the request was taken",
    );
  });

  test("an artifact published by Claude, then a new version of it opened at once, is answered as a success", async () => {
    const publish = (input) => ({ tools: [{ name: "mcp__korvane__publish_artifact", input }] });
    api.on("publish notes", publish({ id: "a_notes", title: "Notes", kind: "markdown", content: "# One\n" }));
    api.on("publish notes", {
      after: "mcp__korvane__publish_artifact",
      ...publish({ id: "a_notes", title: "Notes", kind: "markdown", content: "# Two\n", note: "second", focus: true }),
    });
    // The agent's last reply from here on: a code block, which its ended view draws as Markdown.
    api.on("publish notes", {
      after: "mcp__korvane__publish_artifact",
      text: "Published the notes twice.\n\n```sh\nmake test\n```",
    });
    await invoke("queue_save", {
      sessionId: agent,
      queue: { v: 1, paused: false, items: [{ id: "q_publish01", text: "publish notes", createdAt: Date.now() }] },
    });
    // The focus opens the artifact over the conversation, so the reply is read from the record.
    await until(() => readShared(`sessions/${agent}.json`).lastReply?.startsWith("Published the notes twice."), "the reply");
    const manifest = readShared(`artifacts/${agent}/a_notes/manifest.json`);
    assert.deepEqual(manifest.versions.map((v) => [v.n, v.file, v.note]), [[1, "v1.md", undefined], [2, "v2.md", "second"]]);
    assert.deepEqual(readShared("focus.json"), { ...readShared("focus.json"), artifactId: "a_notes", version: 2 });
    // What Claude Code told the model of each call: the published id, never a failure.
    const transcript = path.join(home.claude, "projects", work.replace(/[^A-Za-z0-9]/g, "-"), `${agent}.jsonl`);
    const blocks = fs
      .readFileSync(transcript, "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line))
      .flatMap((entry) => (Array.isArray(entry.message?.content) ? entry.message.content : []));
    const calls = new Set(blocks.filter((b) => b.name === "mcp__korvane__publish_artifact").map((b) => b.id));
    const results = blocks.filter((b) => b.type === "tool_result" && calls.has(b.tool_use_id));
    assert.deepEqual(
      results.map((r) => [r.is_error, r.content]),
      [
        [undefined, "Published “Notes” (a_notes, version 1) to Korvane."],
        [undefined, "Published “Notes” (a_notes, version 2) to Korvane."],
      ],
    );
    await until(async () => (await row().getAttribute("data-status")) === "idle", "idle again");
  });

  test("a permission request shows the agent needs you", async () => {
    await invoke("queue_save", {
      sessionId: agent,
      queue: {
        v: 1,
        paused: false,
        items: [{ id: "q_touch001", text: "run touch", createdAt: Date.now() }],
      },
    });
    await until(
      async () => (await row().getAttribute("data-status")) === "waiting",
      "the agent waiting",
    );
    await pane().getByText("Waiting for a permission").waitFor();
    await pane().getByText("Allow Bash(touch touched.txt)?").waitFor();
    await shot("needs-you");
  });

  test("a closed agent stays listed, ended and resumable", async () => {
    await page.evaluate(() => {
      window.__lists = 0;
      for (const name of ["korvane://agents", "korvane://agents-read"])
        window.__KORVANE__.listen(name, () => window.__lists++);
    });
    // The sidebar click leaves the focus in the agent's terminal: the window's key still closes it.
    await pane().getByRole("tab", { name: "Terminal" }).click();
    await row().click();
    const input = pane().locator(".xterm textarea");
    await input.focus();
    assert.ok(
      await input.evaluate((el) => el === document.activeElement),
      "the terminal has the focus",
    );
    await page.keyboard.press("Alt+Shift+W");
    await row().locator("[data-request]").getByText("Closing…").waitFor();
    await pane().locator("[data-closing]").getByText("Closing…").waitFor();
    await page
      .getByText("renamed agent closed. Nothing is lost; resume it later.")
      .waitFor();
    await until(
      () => readShared(`sessions/${agent}.json`).status === "ended",
      "the record marked ended",
    );
    // The row ends once claude's list no longer runs it (its process may outlive the
    // record's end by a moment); then two more agent lists keep it listed and ended:
    // a session taken for one that died would be hidden by now.
    await until(async () => (await row().getAttribute("data-status")) === "ended", "the row ended");
    const lists = await page.evaluate(() => window.__lists);
    await until(
      async () => (await page.evaluate(() => window.__lists)) >= lists + 2,
      "two more agent lists",
    );
    assert.equal(await row().getAttribute("data-status"), "ended");
    await pane()
      .getByRole("tab", { name: /Session/ })
      .click();
    const ended = page.locator(`[data-ended-view="${agent}"]`);
    await ended.getByRole("button", { name: "Resume in Korvane" }).waitFor();
    // Its last reply is drawn as Markdown: a code block, no fences.
    assert.match(readShared(`sessions/${agent}.json`).lastReply, /```sh/);
    await ended.locator("pre code").getByText("make test").waitFor();
    assert.doesNotMatch(await ended.innerText(), /```/);
    await shot("closed");
  });

  test("a scripted claude -p run leaves no agent behind once it has ended", async () => {
    const id = randomUUID();
    const env = {
      PATH: "/usr/bin:/bin",
      HOME: path.join(home.tmp, "home"),
      CLAUDE_CONFIG_DIR: home.claude,
      ...realClaudeEnv(api),
    };
    const out = await new Promise((resolve, reject) =>
      execFile(
        claudeBin,
        ["-p", "--session-id", id, "scripted one"],
        { cwd: work, env, timeout: 60000 },
        (e, stdout) => (e ? reject(e) : resolve(stdout)),
      ),
    );
    assert.match(out, /OK\./);
    assert.equal(
      fs.existsSync(path.join(shared(), "sessions", `${id}.json`)),
      false,
      "the run's record is gone",
    );
    // Two agent lists later the page still shows no row for it (an ended record would be one).
    await page.evaluate(() => {
      window.__passes = 0;
      window.__KORVANE__.listen(
        "korvane://agents-read",
        () => window.__passes++,
      );
      window.__KORVANE__.listen("korvane://agents", () => window.__passes++);
    });
    await until(
      async () => (await page.evaluate(() => window.__passes)) >= 2,
      "two more agent lists",
    );
    assert.equal(await page.locator(`[data-row="${id}"]`).count(), 0);
    assert.ok(
      !(await invoke("load_snapshot")).sessions.some((r) => r.sessionId === id),
    );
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
      stdio: [
        "pipe",
        fs.openSync(path.join(home.tmp, "terminal.log"), "w"),
        "ignore",
      ],
    });
    const left = new Promise((resolve) => terminal.once("exit", resolve));
    const file = await until(
      () =>
        fs
          .readdirSync(path.join(shared(), "sessions"))
          .find((f) => !before.has(f) && /^[^.].*\.json$/.test(f)),
      "the terminal session's record",
    );
    const id = file.replace(/\.json$/, "");
    await listed(
      (a) => a.sessionId === id && a.kind === "interactive",
      "claude listing the terminal session",
    );
    await page.evaluate(() => {
      window.__handedOff = [];
      window.__KORVANE__.listen("korvane://handoff-done", (p) =>
        window.__handedOff.push(p),
      );
    });
    await invoke("handoff_start", {
      sessionId: id,
      name: "terminal agent",
      cwd: work,
    });
    await until(
      () => readShared(`requests/${id}.json`).servedAt,
      "the request marked served",
    );
    await left;
    const done = await until(
      () =>
        page.evaluate(
          (from) => window.__handedOff.find((h) => h.from === from),
          id,
        ),
      "the hand-off to finish",
    );
    await listed(
      (a) => a.sessionId === done.to && a.kind === "background",
      "the session running on as a background job",
    );
  });

  test("a worktree Claude Code makes after it returned gets the repository's setup script", async () => {
    await invoke("new_agent", {
      cwd: work,
      name: "tree agent",
      prompt: null,
      worktree: "wt setup",
      from: null,
    });
    const marker = path.join(
      work,
      ".claude",
      "worktrees",
      "wt-setup",
      "setup-ran",
    );
    await until(
      () => fs.existsSync(marker),
      "the setup script's file in the new worktree",
      30000,
    );
  });

  test("a worktree's agent is recorded with its repository and listed in the repository's group", async () => {
    const tree = fs.realpathSync(
      path.join(work, ".claude", "worktrees", "wt-setup"),
    );
    const record = await until(() => {
      for (const f of fs
        .readdirSync(path.join(shared(), "sessions"))
        .filter((n) => n.endsWith(".json"))) {
        const r = readShared(`sessions/${f}`);
        if (r.cwd === tree && r.repo) return r;
      }
    }, "the worktree session's record with its repository");
    assert.equal(record.repo.root, fs.realpathSync(work));
    assert.equal(record.project, "work");
    // The main checkout's agent and the worktree's share one group, named after the repository.
    await page.locator(`[data-row="${record.sessionId}"]`).waitFor();
    const groups = await page
      .locator("[data-group]")
      .evaluateAll((els) => els.map((e) => e.getAttribute("data-group")));
    assert.deepEqual(groups, ["work"]);
  });

  const said = (text) =>
    api.requests.some((b) => JSON.stringify(b.messages ?? "").includes(text));
  // Stopped for Claude Code too: a respawn while its process still ends is refused as "already running".
  // As a close from the page does: a pane showing the session then does not resume it by itself.
  const closedByHand = (id) =>
    page.evaluate((i) => {
      const list = JSON.parse(
        localStorage.getItem("korvane.closedByHand") ?? "[]",
      );
      localStorage.setItem(
        "korvane.closedByHand",
        JSON.stringify([...list, i]),
      );
    }, id);
  const stopped = (sessionId) =>
    until(async () => {
      const all = JSON.parse(
        runClaude(home.claude, api, ["agents", "--json", "--all"], work),
      );
      const listed = (await invoke("list_agents")).some(
        (a) => a.sessionId === sessionId && a.pid,
      );
      return (
        !listed &&
        all.some(
          (a) => a.sessionId === sessionId && a.state === "stopped" && !a.pid,
        )
      );
    }, "the session stopped");
  const queueOne = (sessionId, id, text) =>
    invoke("queue_save", {
      sessionId,
      queue: {
        v: 1,
        paused: false,
        items: [{ id, text, createdAt: Date.now() }],
      },
    });

  test("a closed agent of a worktree Claude Code keeps for it is not moved out of it", async () => {
    // As a job resumed inside its worktree: Claude Code records that folder and no worktree of its own.
    const tree = path.join(work, ".claude", "worktrees", "wt-move");
    git(work, "worktree", "add", "-q", "-b", "worktree-wt-move", tree);
    runClaude(home.claude, api, ["--bg", "-n", "mover", "--", "tree hi"], tree);
    await until(() => said("tree hi"), "the worktree agent's first turn");
    let job;
    await listed(
      (a) => a.cwd === tree && a.pid && (job = a),
      "the worktree agent running",
    );
    assert.equal(
      await invoke("agent_close", { sessionId: job.sessionId }),
      "stopped",
    );
    await stopped(job.sessionId);
    const elsewhere = path.join(home.tmp, "elsewhere");
    fs.mkdirSync(elsewhere);
    await assert.rejects(
      invoke("agent_resume_elsewhere", {
        sessionId: job.sessionId,
        name: "mover",
        from: tree,
        to: elsewhere,
      }),
      (e) =>
        String(e.message ?? e).includes(
          `It works in a worktree of its own (${tree}), which belongs to this session`,
        ),
    );
    const worktrees = execFileSync("git", ["worktree", "list", "--porcelain"], {
      cwd: work,
      encoding: "utf8",
    });
    assert.ok(worktrees.includes(`worktree ${tree}\n`), worktrees);
    assert.ok(
      !(await invoke("list_agents")).some((a) => a.cwd === elsewhere),
      "nothing started in the other folder",
    );
  });

  test("a session started in the user's terminal resumes in Korvane with the gateway the login shell exports", async () => {
    runClaude(
      home.claude,
      api,
      ["--bg", "-n", "from terminal", "--", "terminal hi"],
      work,
    );
    let started;
    await listed(
      (a) => a.name === "from terminal" && a.pid && (started = a),
      "the terminal's session running",
    );
    await until(() => said("terminal hi"), "its first turn");
    await closedByHand(started.sessionId);
    runClaude(home.claude, api, ["stop", started.id], work);
    await stopped(started.sessionId);
    const now = await invoke("resume_agent", {
      sessionId: started.sessionId,
      name: "from terminal",
      cwd: work,
    });
    await listed(
      (a) => a.sessionId === now && a.pid,
      "the resumed session running",
    );
    await queueOne(now, "q_resume01", "after resume");
    // Korvane's own environment has no ANTHROPIC_BASE_URL: only the login shell's takes the turn to the stand-in.
    await until(
      () => said("after resume"),
      "the resumed session's turn at the gateway",
    );
  });

  test("review notes to the closed agent say it will be resumed, then resume it and reach it", async () => {
    await row().click();
    await pane()
      .getByRole("tab", { name: /Changes/ })
      .click();
    await pane().locator('[data-file="hello.txt"]').waitFor();
    await pane()
      .getByLabel("Add a review note on this line")
      .first()
      .click({ force: true });
    await pane()
      .getByPlaceholder("What should the agent change here?")
      .fill("say it twice");
    await pane().getByRole("button", { name: "Add note" }).click();
    await pane().getByRole("button", { name: "Send to renamed agent" }).click();
    const ask = page.getByRole("alertdialog", {
      name: "Resume renamed agent?",
    });
    await ask
      .getByText("renamed agent has ended. Korvane resumes its session")
      .waitFor();
    assert.ok(!said("say it twice"), "nothing is sent before the user agrees");
    await ask.getByRole("button", { name: "Resume and Send" }).click();
    await page
      .getByText("renamed agent resumed. Your review note sent.")
      .waitFor({ timeout: 60000 });
    await until(
      () => said("say it twice"),
      "the review note at the resumed session",
    );
  });
});
