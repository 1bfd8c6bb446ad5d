// Korvane with the real Claude Code command line and its companion plugin, run
// offline against the Messages API stand-in: the plugin installed through
// Korvane's own command, an agent started from the New agent dialog through its
// turns, a permission it asks for, a prompt queued in Up next, a rename, a close
// that keeps the session, a hand-off from a terminal, and the setup script of a
// worktree Claude Code makes after it returned.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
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
    api.on("queued one", { text: "Reply to the queued prompt." });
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

  test("a rename reaches the session, which takes the new name", async () => {
    await invoke("rename_session", { sessionId: agent, name: "renamed agent" });
    await row().getByText("renamed agent").waitFor();
    assert.equal(fs.existsSync(path.join(shared(), "fill", `${agent}.json`)), false, "the request was taken");
  });

  test("an artifact published by Claude, then a new version of it opened at once, is answered as a success", async () => {
    const publish = (input) => ({ tools: [{ name: "mcp__korvane__publish_artifact", input }] });
    api.on("publish notes", publish({ id: "a_notes", title: "Notes", kind: "markdown", content: "# One\n" }));
    api.on("publish notes", {
      after: "mcp__korvane__publish_artifact",
      ...publish({ id: "a_notes", title: "Notes", kind: "markdown", content: "# Two\n", note: "second", focus: true }),
    });
    api.on("publish notes", { after: "mcp__korvane__publish_artifact", text: "Published the notes twice." });
    await invoke("queue_save", {
      sessionId: agent,
      queue: { v: 1, paused: false, items: [{ id: "q_publish01", text: "publish notes", createdAt: Date.now() }] },
    });
    // The focus opens the artifact over the conversation, so the reply is read from the record.
    await until(() => readShared(`sessions/${agent}.json`).lastReply === "Published the notes twice.", "the reply");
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
    await page.locator(`[data-ended-view="${agent}"]`).getByRole("button", { name: "Resume in Korvane" }).waitFor();
    await shot("closed");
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
});
