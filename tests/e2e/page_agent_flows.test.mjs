// The agent flows of the page in Chromium against the real browser host and the
// fake claude: the New agent dialog, Close, Force quit and Remove with their
// notices, the view of an ended agent with its hand-off dialog, the folder-trust
// panel, the session panels and the Up next view.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, describe, test } from "node:test";
import { root, until } from "./harness.mjs";
import { fakeClaudeEnv, fakeScenario, skipTour, writeSessions } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";

const SHOTS = process.env.KORVANE_SHOTS;

describe("agent flows", () => {
  let work, fake, atlas;
  const now = Date.now();
  const ENDED = "e0e0e0e0-1111-4222-8333-444455556666";
  const QUEUED = "f0f0f0f0-1111-4222-8333-444455556666";

  const scenario = (value) => fakeScenario(suite.home.claude, value);
  const runs = () =>
    (fs.existsSync(path.join(fake, "log.jsonl"))
      ? fs.readFileSync(path.join(fake, "log.jsonl"), "utf8")
      : ""
    )
      .trim()
      .split("\n")
      .map((l) => JSON.parse(l).argv);
  // A record older than the freshness window: live while its job runs, ended after.
  const record = (sessionId, name, cwd = work, extra = {}) =>
    writeSessions(suite.home.claude, [
      {
        sessionId,
        cwd,
        project: path.basename(cwd),
        name,
        status: "idle",
        startedAt: now,
        updatedAt: now - 3_600_000,
        ...extra,
      },
    ]);

  const suite = pageSuite(async (home) => {
    work = path.join(home.tmp, "work");
    fs.mkdirSync(work);
    fake = path.join(home.claude, ".fake");
    atlas = path.join(home.tmp, "atlas");
    fs.mkdirSync(atlas);
    scenario({});
    writeSessions(home.claude, [
      {
        sessionId: ENDED,
        cwd: atlas,
        project: "atlas",
        name: "ended agent",
        status: "idle",
        startedAt: now - 7_200_000,
        updatedAt: now - 3_600_000,
        lastReply: "The upload test is fixed.",
        tasks: [
          { subject: "Find the race", status: "completed" },
          { subject: "Fix it", activeForm: "Fixing it", status: "in_progress" },
        ],
        activity: [
          {
            kind: "reply",
            text: "Fixed the race in the uploader",
            at: now - 3_700_000,
          },
        ],
      },
    ]);
    record(QUEUED, "queued agent", atlas, {
      queueCommands: [
        { name: "review", kind: "skill", description: "Review the diff" },
        // The plugin lists every command of the session, the ones that open a screen too.
        { name: "model", kind: "command", description: "Set the AI model" },
      ],
    });
    fs.copyFileSync(
      path.join(root, "tests/fixtures/transcripts/conversation.jsonl"),
      path.join(
        home.claude,
        "projects",
        atlas.replace(/[^A-Za-z0-9]/g, "-"),
        `${ENDED}.jsonl`,
      ),
    );
    const queue = path.join(home.claude, "korvane", "queue");
    fs.mkdirSync(queue, { recursive: true });
    fs.writeFileSync(
      path.join(queue, `${QUEUED}.json`),
      JSON.stringify({
        v: 1,
        paused: false,
        updatedAt: now,
        items: [
          {
            id: "q_ready001",
            text: "Run the whole suite twice",
            createdAt: now - 1000,
          },
          {
            id: "q_later001",
            text: "Open the pull request",
            createdAt: now - 1000,
            after: { kind: "time", at: now + 7_200_000 },
          },
        ],
      }),
    );
    fs.writeFileSync(
      path.join(queue, `${QUEUED}.sent.json`),
      JSON.stringify({
        sent: [
          {
            id: "q_gone0001",
            at: now - 600_000,
            due: now - 1_500_000,
            text: "Pull main first",
          },
        ],
      }),
    );
    skipTour(home);
    return fakeClaudeEnv();
  });

  const open = async (scheme = "light") => {
    const page = await suite.browser.context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width: 1300, height: 860 });
    // Sessions closed by hand are never resumed by themselves; set before the
    // page's scripts run, so the first agent shown cannot resume meanwhile.
    await page.addInitScript(
      (ids) =>
        localStorage.setItem("korvane.closedByHand", JSON.stringify(ids)),
      [ENDED, QUEUED],
    );
    await page.goto(suite.korvane.url);
    await page.waitForSelector("[data-row]");
    return page;
  };
  const shot = async (page, name) => {
    if (SHOTS) await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
  };
  const toast = (page, text) =>
    until(
      () => page.getByRole("status").filter({ hasText: text }).count(),
      `the notice “${text}”`,
    );
  const startInDialog = async (page, name, folder = work, shots = false) => {
    await page.getByRole("button", { name: "New agent", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "New agent" });
    await dialog.locator("#new-agent-folder").fill(folder);
    await dialog.locator("#new-agent-name").fill(name);
    if (shots) {
      await shot(page, "new-agent-light");
      await page.emulateMedia({ colorScheme: "dark" });
      await shot(page, "new-agent-dark");
      await page.emulateMedia({ colorScheme: "light" });
    }
    await dialog.getByRole("button", { name: "Start agent" }).click();
    return dialog;
  };
  const menu = async (page, id, item) => {
    await page
      .locator(`[data-pane-agent="${id}"]`)
      .getByRole("button", { name: "Session actions" })
      .click();
    await page.getByRole("menuitem", { name: item }).click();
  };
  const status = (page, id) =>
    page.locator(`[data-row="${id}"]`).getAttribute("data-status");

  test("a new agent made in the dialog appears in the sidebar and is selected; Close, Force quit and Remove say so and change its row", async () => {
    const page = await open();
    const first = "aaaa1111-0000-4000-8000-000000000001";
    scenario({ bg: { session_id: first } });
    await startInDialog(page, "dialog agent", work, true);
    await page.waitForSelector(`[data-row="${first}"]`);
    await page.waitForSelector(`[data-pane-agent="${first}"]`);
    // The dialog closes once the start is answered; the row may show first.
    await until(
      async () =>
        (await page.getByRole("dialog", { name: "New agent" }).count()) === 0,
      "the New agent dialog to close",
    );
    const bg = runs().find((a) => a[0] === "--bg");
    assert.deepEqual(bg.slice(0, 3), ["--bg", "-n", "dialog agent"]);
    record(first, "dialog agent");

    await menu(page, first, /^Close(?! and)/);
    await toast(page, "dialog agent close");
    await until(
      async () => (await status(page, first)) === "ended",
      "the closed agent's row to show it ended",
    );

    const second = "bbbb2222-0000-4000-8000-000000000002";
    scenario({ bg: { session_id: second } });
    await startInDialog(page, "second agent");
    await page.waitForSelector(`[data-pane-agent="${second}"]`, );
    record(second, "second agent");
    await menu(page, second, /^Force Quit/);
    await page.getByRole("button", { name: "Force Quit", exact: true }).click();
    await toast(
      page,
      /second agent (was stopped|did not stop on its own and was killed)\./,
    );
    await until(
      async () => (await status(page, second)) === "ended",
      "the force-quit agent's row to show it ended",
    );

    await page.click(`[data-row="${first}"]`);
    await menu(page, first, /^Remove from List/);
    await toast(page, "Removed dialog agent from Korvane");
    await until(
      async () => (await page.locator(`[data-row="${first}"]`).count()) === 0,
      "the removed row to go",
    );
    await page.close();
  });

  test("a start refused in an untrusted folder opens Claude Code's trust question, and retrying starts the agent", async () => {
    const page = await open();
    const id = "cccc3333-0000-4000-8000-000000000003";
    scenario({
      bg: { session_id: id },
      commands: {
        "--bg": {
          stderr:
            "Error: workspace not trusted. Run `claude` in this folder once.",
          exit: 1,
          times: 1,
        },
      },
    });
    await page.evaluate(() => {
      window.__trust = "";
      window.__KORVANE__.listen(
        "pty://data",
        (p) => p.key.startsWith("trust:") && (window.__trust += p.data),
      );
    });
    const dialog = await startInDialog(page, "trusting agent");
    await dialog.locator("[data-error-block]").waitFor();
    await dialog.getByRole("button", { name: "Trust this folder…" }).click();
    await dialog.locator("[data-trust-panel] .xterm").waitFor();
    await until(
      () =>
        page.evaluate(() => window.__trust.includes("Do you trust the files")),
      "the trust question",
    );
    await shot(page, "trust-panel-light");
    await dialog.getByRole("button", { name: "I accepted it — retry" }).click();
    await page.waitForSelector(`[data-pane-agent="${id}"]`);
    assert.ok(
      runs().some((a) => a.length === 0),
      "claude ran without arguments for its trust question",
    );
    scenario({});
    await page.close();
  });

  test("an ended agent shows its panels, jumps from its prompts and offers to resume it", async () => {
    const page = await open();
    await page.click(`[data-row="${ENDED}"]`);
    const view = page.locator(`[data-ended-view="${ENDED}"]`);
    await view.getByText("Not running").waitFor();
    await view.getByText("The upload test is fixed.").waitFor();
    const prompts = page.locator('[data-block="prompts"] [data-prompt]');
    await until(async () => (await prompts.count()) > 0, "the prompt index");
    assert.match(
      await page.locator('[data-block="tasks"]').innerText(),
      /1\/2[\s\S]*Find the race[\s\S]*Fixing it/,
    );
    await shot(page, "ended-agent-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "ended-agent-dark");
    const first = await prompts.first().getAttribute("data-prompt");
    await prompts.first().click();
    // The picked prompt's turn is brought into the conversation's view.
    await page.locator(`[data-turn="${first}"]`).waitFor({ state: "visible" });
    assert.equal(
      await page
        .getByRole("tab", { name: /Conversation/ })
        .getAttribute("aria-selected"),
      "true",
    );
    await page.getByRole("tab", { name: /Session/ }).click();
    await view.getByRole("button", { name: "Resume in Korvane" }).click();
    const dialog = page.locator("[data-handoff-dialog]");
    await dialog.getByText("Resuming ended agent in Korvane").waitFor();
    await shot(page, "handoff-dark");
    await page.emulateMedia({ colorScheme: "light" });
    await shot(page, "handoff-light");
    await until(
      async () =>
        runs().some((a) => a.includes("--resume") && a.includes(ENDED)),
      "the resume run",
    );
    // The main window follows a finished hand-off to its new session: let this
    // one end here, not under the next test's selection.
    await until(
      async () =>
        !(await page.evaluate(() => window.__KORVANE__.invoke("handoff_list"))).some((h) => h.sessionId === ENDED),
      "the resume hand-off to end",
    );
    await page.close();
  });

  test("a session running in a terminal is brought in through the hand-off dialog, and an automatic resume leaves it alone", async () => {
    const id = "dddd4444-0000-4000-8000-000000000004";
    const invoke = (page, cmd) => page.evaluate((c) => window.__KORVANE__.invoke(c), cmd);
    record(id, "terminal agent");
    const page = await open("dark");
    // The core keeps its agent list for a moment: read now, before the session
    // starts in its terminal, it is what the reloaded page gets, so the pane
    // first shows the session ended and plans to resume it by itself.
    await invoke(page, "list_agents");
    scenario({
      agents: [
        {
          id: "dddd4444",
          sessionId: id,
          name: "terminal agent",
          kind: "interactive",
          cwd: work,
          startedAt: now,
          pid: process.pid,
        },
      ],
    });
    await page.reload();
    await page.waitForSelector(`[data-row="${id}"]`);
    await until(
      async () => (await invoke(page, "list_agents")).some((a) => a.sessionId === id),
      "the core to list the terminal session",
    );
    await page.click(`[data-row="${id}"]`);
    const view = page.locator(`[data-ended-view="${id}"]`);
    await view.getByText("Running in Terminal").waitFor();
    const request = path.join(suite.home.claude, "korvane", "requests", `${id}.json`);
    assert.deepEqual(
      (await invoke(page, "handoff_list")).filter((h) => h.sessionId === id),
      [],
      "no hand-off the user did not ask for",
    );
    assert.equal(fs.existsSync(request), false);
    await view.getByRole("button", { name: "Bring into Korvane" }).click();
    const dialog = page.locator("[data-handoff-dialog]");
    await dialog.getByText("Bringing terminal agent into Korvane").waitFor();
    await until(
      async () => fs.existsSync(request),
      "the hand-over request file",
    );
    await until(
      async () =>
        (
          await dialog.locator('[data-step="active"]').first().innerText()
        ).startsWith("Asking terminal agent to hand over"),
      "the asking step to be the active one",
    );
    await shot(page, "handin-dark");
    await dialog.getByRole("button", { name: "Cancel hand-off" }).click();
    await until(
      async () => (await dialog.count()) === 0,
      "the dialog to close once cancelled",
    );
    scenario({});
    await page.close();
  });

  test("the Up next view lists every queue and what was sent, and deleting an item saves the queue", async () => {
    const page = await open();
    await page.getByRole("button", { name: "Up next" }).first().click();
    const view = page.locator('[data-view="queue"]');
    await view
      .locator("[data-counts]")
      .getByText("2 queued · 1 scheduled")
      .waitFor();
    assert.deepEqual(
      await view
        .locator("[data-section]")
        .evaluateAll((s) => s.map((x) => x.getAttribute("data-section"))),
      ["scheduled", "ready", "sent"],
    );
    await view.getByText(/^catch-up for /).waitFor();
    await shot(page, "upnext-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "upnext-dark");
    await view
      .locator('[data-queue-item="q_ready001"]')
      .getByRole("button", { name: "Delete" })
      .click();
    const file = path.join(suite.home.claude, "korvane", "queue", `${QUEUED}.json`);
    await until(async () => {
      const q = JSON.parse(fs.readFileSync(file, "utf8"));
      return q.items.length === 1 && q.items[0].id === "q_later001";
    }, "the saved queue without the item");
    await until(
      async () =>
        (await view.locator('[data-queue-item="q_ready001"]').count()) === 0,
      "the row to go",
    );

    // The agent's own Up next block queues a prompt into the same file.
    await page.click(`[data-row="${QUEUED}"]`);
    const block = page.locator("[data-upnext-block]");
    await block.locator('[data-upnext-item="q_later001"]').waitFor();
    const field = block.getByPlaceholder(
      "Queue a prompt or /command for queued agent…",
    );
    await field.fill("/model");
    await block
      .getByText(
        "/model opens a screen that needs you there, so it cannot run from Up next.",
      )
      .waitFor();
    assert.equal(
      await block.getByRole("button", { name: "Add" }).isDisabled(),
      true,
    );
    await field.fill("Check the logs");
    await block.getByRole("button", { name: "Add" }).click();
    await until(async () => {
      const q = JSON.parse(fs.readFileSync(file, "utf8"));
      return (
        q.items.map((i) => i.text).join("|") ===
        "Open the pull request|Check the logs"
      );
    }, "the added item in the queue file");
    const added = block.locator("[data-upnext-item]").nth(1);
    await added.getByText("Check the logs").waitFor();
    await added.getByText("session not running").waitFor();
    await shot(page, "upnext-block-dark");

    // Space, Arrow Down, Space moves the first item below the second.
    await block
      .locator('[data-upnext-item="q_later001"] [title="Drag to reorder"]')
      .focus();
    for (const key of ["Space", "ArrowDown", "Space"]) {
      await page.keyboard.press(key);
      await page.waitForTimeout(300);
    }
    await until(async () => {
      const q = JSON.parse(fs.readFileSync(file, "utf8"));
      return (
        q.items.map((i) => i.text).join("|") ===
        "Check the logs|Open the pull request"
      );
    }, "the reordered queue file");
    await page.close();
  });
});
