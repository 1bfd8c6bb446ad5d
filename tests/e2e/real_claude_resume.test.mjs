// A closed agent that Korvane started, resumed in Korvane with the real Claude
// Code command line and its companion plugin, offline against the Messages API
// stand-in. Korvane itself runs without the gateway, as from a desktop launcher;
// only the user's login shell exports it, as a terminal start of claude sees it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startMessagesApi } from "../messages_api/server.mjs";
import { launchBrowser, until } from "./harness.mjs";
import { makeHome, startOn } from "./page_fixture.mjs";
import { gatewayInLoginShell, prepareClaudeFolder, runClaude, stopClaude } from "./real_claude.mjs";

const git = (cwd, ...args) => execFileSync("git", ["-c", "user.name=t", "-c", "user.email=t@t", ...args], { cwd, stdio: "ignore" });

describe("resuming a closed agent with the gateway only in the login shell", () => {
  let api, home, work, korvane, browser, page;
  const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__KORVANE__.invoke(c, a), [cmd, args]);
  const said = (text) => api.requests.some((b) => JSON.stringify(b.messages ?? "").includes(text));
  const jobs = () => JSON.parse(runClaude(home.claude, api, ["agents", "--json", "--all"], work));

  before(async () => {
    api = await startMessagesApi();
    home = makeHome();
    work = path.join(home.tmp, "work");
    fs.mkdirSync(work);
    fs.writeFileSync(path.join(work, "README.md"), "# work\n");
    git(work, "init", "-q");
    git(work, "add", ".");
    git(work, "commit", "-q", "-m", "start");
    prepareClaudeFolder(home.claude, [work, path.join(work, ".claude", "worktrees")], { defaultMode: "default" });
    fs.mkdirSync(home.data, { recursive: true });
    fs.writeFileSync(path.join(home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));
    api.on("first words", { text: "First turn done." });
    api.on("after resume", { text: "Back after the resume." });

    korvane = await startOn(home, gatewayInLoginShell(api));
    browser = await launchBrowser();
    page = await browser.context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
    await page.setViewportSize({ width: 1300, height: 860 });
    await page.goto(korvane.url);
    await page.waitForSelector('main[data-root="main"]');
  });

  after(async () => {
    if (process.env.KORVANE_KEEP) console.log("kept", home.tmp);
    await browser?.close();
    await korvane?.quit();
    if (home) stopClaude(home.claude, api);
    await api?.close();
    try {
      if (home && !process.env.KORVANE_KEEP) fs.rmSync(home.tmp, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    } catch {
      // A spare process of claude's daemon still ending: the temporary folder stays.
    }
  });

  // The pane is opened and the agent closed at once, as a quick hand does: the terminal's
  // `claude attach`, begun while the job stops, must not wake it from the worktree, where
  // Claude Code withholds the login shell's gateway (the job dies "No LLM gateway").
  test("an agent started in its own worktree, closed, then resumed takes its next turn at the gateway", async () => {
    assert.equal(await invoke("install_plugin"), null);
    const jobId = await invoke("new_agent", { cwd: work, name: "tree agent", prompt: "first words", worktree: "tree agent" });
    await until(() => said("first words"), "the first turn at the gateway");
    let job;
    await until(() => (job = jobs().find((j) => j.id === jobId && j.pid && j.status === "idle")), "the agent idle after its turn");

    await page.locator(`[data-row="${job.sessionId}"]`).click();
    await page.keyboard.press("Alt+Shift+W");
    await until(() => jobs().some((j) => j.id === jobId && !j.pid && j.state === "stopped"), "the agent closed");

    await page.getByRole("button", { name: "Resume in Korvane" }).click();
    assert.equal(job.cwd, path.join(work, ".claude", "worktrees", "tree-agent"));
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
