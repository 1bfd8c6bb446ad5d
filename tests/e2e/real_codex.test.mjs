// Korvane with the real Codex command line (pinned in tools/codex), run offline
// against the Responses API stand-in: agents started from Korvane run its hooks
// once the user trusted them a single time, and a Codex /quit keeps the reply.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startResponsesApi } from "../responses_api/server.mjs";
import { openPage, root, until } from "./harness.mjs";
import { skipTour } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";

const codexBinDir = path.join(root, "tools/codex/node_modules/.bin");

describe("with the real Codex", () => {
  let api, work, page;
  const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__KORVANE__.invoke(c, a), [cmd, args]);
  const agentOf = async (id) => (await invoke("codex_list")).find((a) => a.id === id);
  const hookFile = (id) => path.join(suite.home.claude, "korvane", "codex", `${id}.json`);
  const pane = (id) => page.locator(`[data-pane-agent="${id}"]`);
  const terminalText = (id) => page.locator(`[data-terminal="${id}"] .xterm-rows`).innerText();
  const open = async (id) => {
    await page.click(`[data-row="${id}"]`);
    await pane(id).locator(`[data-terminal="${id}"]`).waitFor();
  };
  // Waits for `test`; a timeout tells what the agent's terminal showed.
  const waitOn = (id, test, what) =>
    until(test, what).catch(async (e) => {
      const listed = JSON.stringify(await agentOf(id).catch(() => null));
      throw new Error(`${e.message}; listed: ${listed}; the terminal: ${await terminalText(id).catch(() => "(none)")}`);
    });
  const start = async (name, prompt) => {
    const id = await invoke("codex_new", { cwd: work, name, prompt, worktree: null });
    await page.locator(`[data-row="${id}"]`).waitFor();
    return id;
  };

  const suite = pageSuite(async (home) => {
    api = await startResponsesApi();
    work = path.join(home.tmp, "work");
    fs.mkdirSync(work);
    const codexHome = path.join(home.tmp, "home", ".codex");
    fs.mkdirSync(codexHome, { recursive: true });
    fs.writeFileSync(
      path.join(codexHome, "config.toml"),
      [
        'model = "stand-in"',
        'model_provider = "standin"',
        "[model_providers.standin]",
        'name = "Responses API stand-in"',
        `base_url = "${api.url}"`,
        'wire_api = "responses"',
        `[projects."${work}"]`,
        'trust_level = "trusted"',
        "",
      ].join("\n"),
    );
    skipTour(home);
    api.on("first task", { text: "Done the first task." });
    api.on("second task", { text: "Done the second task." });
    return { SHELL: path.join(root, "tests/fakes/login-shell"), FAKE_SHELL_PATH: `${codexBinDir}:/usr/bin:/bin` };
  });
  before(async () => {
    page = await openPage(suite, { viewport: { width: 1300, height: 860 } });
  });
  after(() => api?.close());

  test("two agents started and resumed in turns ask to trust the hooks once", async () => {
    const one = await start("one", "first task");
    await open(one);
    // Codex holds on its question about new hooks; the pane says so.
    await pane(one).locator("[data-hook-trust]").waitFor();
    await page.click(`[data-terminal="${one}"]`);
    await page.keyboard.press("2"); // Trust all and continue
    await page.keyboard.press("Enter");
    await until(async () => (await agentOf(one))?.lastReply === "Done the first task.", "the first agent's reply");
    assert.equal(await pane(one).locator("[data-hook-trust]").count(), 0);

    // The second agent's hooks run without a question: its reply comes through them.
    const two = await start("two", "second task");
    await open(two);
    await until(async () => (await agentOf(two))?.lastReply === "Done the second task.", "the second agent's reply");
    assert.doesNotMatch(await terminalText(two), /Hooks need review/);

    // Stopped, then opened again: the first agent resumes its conversation, hooks still trusted.
    await invoke("codex_stop", { id: one });
    await until(async () => (await agentOf(one))?.running === false, "the first agent stopped");
    const resumed = (await agentOf(one)).argv;
    assert.equal(resumed.at(-2), "resume");
    await open(one);
    await until(async () => (await agentOf(one))?.running, "the first agent running again");
    // The resumed conversation, and Codex's footer under the field it now takes typing in.
    await waitOn(
      one,
      async () => /Done the first task\.[\s\S]*stand-in default ·/.test(await terminalText(one)),
      "the resumed conversation",
    );
    assert.doesNotMatch(await terminalText(one), /Hooks need review/);
  });

  test("a Codex /quit keeps the agent's last reply", async () => {
    const [two] = (await invoke("codex_list")).filter((a) => a.name === "two").map((a) => a.id);
    await open(two);
    await page.click(`[data-terminal="${two}"]`);
    await page.keyboard.type("/quit");
    // Enter once Codex shows the command it completes to, else it only closes the list.
    await waitOn(two, async () => /exit Codex/.test(await terminalText(two)), "the /quit suggestion");
    await page.keyboard.press("Enter");
    await waitOn(two, () => JSON.parse(fs.readFileSync(hookFile(two), "utf8")).event === "SessionEnd", "SessionEnd");
    await until(async () => (await agentOf(two))?.running === false, "Codex ended");
    assert.equal((await agentOf(two)).lastReply, "Done the second task.");
    await pane(two).getByText("Stopped. The conversation is kept: opening this terminal again resumes it.").waitFor();
  });
});
