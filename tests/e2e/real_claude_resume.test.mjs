// A closed agent resumed in Korvane with the real Claude Code command line and its
// companion plugin, offline against the Messages API stand-in. Korvane itself runs
// without the gateway, as from a desktop launcher; the user's login shell exports
// it (as a terminal start of claude sees it), or does not.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startMessagesApi } from "../messages_api/server.mjs";
import { launchBrowser, until } from "./harness.mjs";
import { makeHome, startOn } from "./page_fixture.mjs";
import { gatewayInLoginShell, prepareClaudeFolder, realClaudeEnv, runClaude, stopClaude } from "./real_claude.mjs";

const git = (cwd, ...args) => execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@t", ...args], { cwd, stdio: "ignore" });

/** The stand-in, a home with a git repository `work`, korvane on it with the environment `korvaneEnv(api)` gives, and its page. */
function world(korvaneEnv) {
  const w = {};
  w.invoke = (cmd, args = {}) => w.page.evaluate(([c, a]) => window.__KORVANE__.invoke(c, a), [cmd, args]);
  w.said = (text) => w.api.requests.some((b) => JSON.stringify(b.messages ?? "").includes(text));
  w.jobs = () => JSON.parse(runClaude(w.home.claude, w.api, ["agents", "--json", "--all"], w.work));

  before(async () => {
    w.api = await startMessagesApi();
    w.home = makeHome();
    w.work = path.join(w.home.tmp, "work");
    fs.mkdirSync(w.work);
    fs.writeFileSync(path.join(w.work, "README.md"), "# work\n");
    git(w.work, "init", "-q");
    git(w.work, "add", ".");
    git(w.work, "commit", "-q", "-m", "start");
    prepareClaudeFolder(w.home.claude, [w.work, path.join(w.work, ".claude", "worktrees")], { defaultMode: "default" });
    fs.mkdirSync(w.home.data, { recursive: true });
    fs.writeFileSync(path.join(w.home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));

    w.korvane = await startOn(w.home, korvaneEnv(w.api));
    w.browser = await launchBrowser();
    w.page = await w.browser.context.newPage();
    w.page.on("pageerror", (e) => console.error("page error:", e.message));
    await w.page.setViewportSize({ width: 1300, height: 860 });
    await w.page.goto(w.korvane.url);
    await w.page.waitForSelector('main[data-root="main"]');
  });

  after(async () => {
    if (process.env.KORVANE_KEEP) console.log("kept", w.home.tmp);
    await w.browser?.close();
    await w.korvane?.quit();
    if (w.home) stopClaude(w.home.claude, w.api);
    await w.api?.close();
    try {
      if (w.home && !process.env.KORVANE_KEEP) fs.rmSync(w.home.tmp, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    } catch {
      // A spare process of claude's daemon still ending: the temporary folder stays.
    }
  });
  return w;
}

describe("resuming a closed agent with the gateway only in the login shell", () => {
  const w = world(gatewayInLoginShell);

  // The pane is opened and the agent closed at once, as a quick hand does: the terminal's
  // `claude attach`, begun while the job stops, must not wake it from the worktree, where
  // Claude Code withholds the login shell's gateway (the job dies "No LLM gateway").
  test("an agent started in its own worktree, closed, then resumed takes its next turn at the gateway", async () => {
    const { page, invoke, said, jobs } = w;
    w.api.on("first words", { text: "First turn done." });
    w.api.on("after resume", { text: "Back after the resume." });
    assert.equal(await invoke("install_plugin"), null);
    const jobId = await invoke("new_agent", { cwd: w.work, name: "tree agent", prompt: "first words", worktree: "tree agent" });
    await until(() => said("first words"), "the first turn at the gateway");
    let job;
    await until(() => (job = jobs().find((j) => j.id === jobId && j.pid && j.status === "idle")), "the agent idle after its turn");

    await page.locator(`[data-row="${job.sessionId}"]`).click();
    await page.keyboard.press("Alt+Shift+W");
    await until(() => jobs().some((j) => j.id === jobId && !j.pid && j.state === "stopped"), "the agent closed");

    await page.getByRole("button", { name: "Resume in Korvane" }).click();
    assert.equal(job.cwd, path.join(w.work, ".claude", "worktrees", "tree-agent"));
    let now;
    // Running again, in its own worktree (claude lists the repository for a moment while the job wakes).
    await until(async () => (now = (await invoke("list_agents")).find((a) => a.name === "tree agent" && a.pid && a.cwd === job.cwd)), "the agent running again in its worktree");
    await invoke("queue_save", {
      sessionId: now.sessionId,
      queue: { v: 1, paused: false, items: [{ id: "q_resume01", text: "after resume", createdAt: Date.now() }] },
    });
    await until(() => said("after resume"), "the resumed agent's turn at the gateway");
    await page.locator(`[data-pane-agent="${now.sessionId}"]`).getByText("Back after the resume.").waitFor();
  });
});

describe("resuming a closed agent when no gateway is set where Korvane runs", () => {
  // Neither korvane nor its login shell sets the gateway the agent was started with.
  const w = world((api) => {
    const { ANTHROPIC_BASE_URL, ...env } = realClaudeEnv(api);
    return env;
  });

  test("the resume Claude Code ends reads ended with its words, and the prompt queued for it says why it waits", async () => {
    const { page, invoke, said, jobs } = w;
    w.api.on("terminal words", { text: "Started in a terminal." });
    assert.equal(await invoke("install_plugin"), null);
    // Started in the user's terminal, which sets the gateway.
    runClaude(w.home.claude, w.api, ["--bg", "-n", "gateway agent", "--", "terminal words"], w.work);
    await until(() => said("terminal words"), "the first turn at the gateway");
    let job;
    await until(() => (job = jobs().find((j) => j.name === "gateway agent" && j.pid && j.status === "idle")), "the agent idle after its turn");
    const row = page.locator(`[data-row="${job.sessionId}"]`);
    await until(async () => (await row.getAttribute("data-status")) === "idle", "the agent shown idle");
    await row.click();
    runClaude(w.home.claude, w.api, ["stop", job.id], w.work);
    await until(async () => (await row.getAttribute("data-status")) === "ended", "the agent shown ended once stopped");

    await page.getByRole("button", { name: "Resume in Korvane" }).click();
    await invoke("queue_save", {
      sessionId: job.sessionId,
      queue: { v: 1, paused: false, items: [{ id: "q_nogate01", text: "never sent", createdAt: Date.now() }] },
    });
    await until(() => jobs().some((j) => j.id === job.id && j.state === "failed"), "Claude Code ending the resumed job");
    const words = page.locator(`[data-ended-view="${job.sessionId}"] [data-last-words]`);
    await words.getByText("No LLM gateway", { exact: false }).waitFor();
    assert.equal(await row.getAttribute("data-status"), "ended");
    await page.locator(`[data-upnext-item="q_nogate01"]`).getByText("session not running").waitFor();
    assert.ok(!said("never sent"), "nothing reached the model");
  });
});
