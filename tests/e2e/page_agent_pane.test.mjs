// An agent's pane in Chromium against the real browser host and the fake claude:
// the conversation (a diagram, a wide table, a failed request, replying in the
// terminal), the terminal (links under the pointer, dropped files, leaving the
// session), the artifacts tab and its notices, Up next's mark on the hidden side
// column, and a view that fails without taking the window with it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { until } from "./harness.mjs";
import { fakeClaudeEnv, fakeScenario, skipTour, writeSessions } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";

const SHOTS = process.env.KORVANE_SHOTS;

describe("an agent's pane", () => {
  let work, shared;
  const now = Date.now();
  const LIVE = "a9e1a9e1-0000-4000-8000-000000000001";
  const ENDED = "a9e1a9e1-0000-4000-8000-000000000002";
  // Long enough that Up next's placeholder wraps past its field's two lines.
  const LIVE_NAME =
    "live agent that reviews every invoice export before the monthly close";

  const line = (type, content, extra = {}) =>
    JSON.stringify({
      type,
      timestamp: new Date(now - 60_000).toISOString(),
      message: { role: type, content },
      ...extra,
    }) + "\n";
  const reply = (text) => line("assistant", [{ type: "text", text }]);
  const wideTable =
    "| " +
    Array.from({ length: 14 }, (_, i) => `column number ${i}`).join(" | ") +
    " |\n|" +
    " --- |".repeat(14) +
    "\n| " +
    Array.from({ length: 14 }, (_, i) => `a rather long cell value ${i}`).join(
      " | ",
    ) +
    " |";

  const artifact = (id, title, versions) => {
    const dir = path.join(shared, "artifacts", LIVE, id);
    fs.mkdirSync(dir, { recursive: true });
    for (const n of versions)
      fs.writeFileSync(path.join(dir, `v${n}.md`), `# ${title} v${n}\n\nText.`);
    fs.writeFileSync(
      path.join(dir, "manifest.json"),
      JSON.stringify({
        id,
        sessionId: LIVE,
        title,
        kind: "markdown",
        project: "atlas",
        versions: versions.map((n) => ({
          n,
          file: `v${n}.md`,
          createdAt: Date.now() - 1000 + n,
        })),
      }),
    );
  };

  const suite = pageSuite(async (home) => {
    shared = path.join(home.claude, "korvane");
    work = path.join(home.tmp, "atlas");
    fs.mkdirSync(work);
    writeSessions(home.claude, [
      {
        sessionId: LIVE,
        cwd: work,
        project: "atlas",
        name: "live agent",
        status: "idle",
        startedAt: now,
        updatedAt: now,
      },
      {
        sessionId: ENDED,
        cwd: work,
        project: "atlas",
        name: "ended agent",
        status: "idle",
        startedAt: now - 7_200_000,
        updatedAt: now - 3_600_000,
      },
    ]);
    const transcripts = path.join(
      home.claude,
      "projects",
      work.replace(/[^A-Za-z0-9]/g, "-"),
    );
    const conversation =
      line("user", "Draw the flow") +
      reply(
        "Here it is:\n\n```mermaid\ngraph TD\n  A[Read] --> B[Plan]\n  B --> C[Build]\n  C --> D[Test]\n  D --> E[Ship]\n  E --> F[\"Watch <img src=x onerror=alert(1)>\"]\n```",
      ) +
      line("user", "Compare the options") +
      reply(`The options side by side:\n\n${wideTable}\n\nPick the first.`) +
      line("user", "Try again") +
      JSON.stringify({
        type: "assistant",
        isApiErrorMessage: true,
        timestamp: new Date(now - 30_000).toISOString(),
        message: {
          role: "assistant",
          model: "<synthetic>",
          content: [
            { type: "text", text: "Not logged in · Please run /login" },
          ],
        },
      }) +
      "\n";
    fs.writeFileSync(path.join(transcripts, `${LIVE}.jsonl`), conversation);
    fs.writeFileSync(
      path.join(transcripts, `${ENDED}.jsonl`),
      line("user", "Old work") + reply("Done long ago."),
    );
    // claude lists the live agent as a background job, so its terminal attaches in the pane.
    fakeScenario(home.claude, {
        agents: [
          {
            id: "livejob1",
            sessionId: LIVE,
            name: LIVE_NAME,
            kind: "background",
            cwd: work,
            startedAt: now,
            pid: process.pid,
          },
        ],
        // What Claude Code draws: its markers, box drawing, dim, italic and underlined text.
        attach_banner:
          "\r\n⏺ Update(src/app.ts)\r\n  ⎿  Updated src/app.ts with 2 additions\r\n" +
          "     \x1b[2m… +12 lines (ctrl+r to expand)\x1b[0m\r\n" +
          "✻ \x1b[3mThinking…\x1b[0m \x1b[2m(esc to interrupt)\x1b[0m\r\n" +
          "╭────────────────────────────╮\r\n│ > \x1b[4mreview the schema\x1b[0m        │\r\n╰────────────────────────────╯\r\n" +
          "  \x1b[2m⏵⏵ accept edits on\x1b[0m · 中文 · 😀\r\n",
      });
    artifact("report", "First report", [1]);
    skipTour(home);
    return fakeClaudeEnv();
  });

  const open = async (scheme = "light", agent = LIVE) => {
    const page = await suite.browser.context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
    // Closed by hand: the ended agent is never resumed by itself when its pane shows.
    await page.addInitScript(
      (id) =>
        localStorage.setItem("korvane.closedByHand", JSON.stringify([id])),
      ENDED,
    );
    await page.emulateMedia({ colorScheme: scheme });
    await page.setViewportSize({ width: 1300, height: 760 });
    await page.goto(suite.korvane.url);
    await page.waitForSelector("[data-row]");
    await page.click(`[data-row="${agent}"]`);
    await page.waitForSelector(`[data-pane-agent="${agent}"]`);
    return page;
  };
  const shot = async (page, name) => {
    if (SHOTS) await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
  };
  const tab = (page, name) =>
    page.getByRole("tab", { name: new RegExp(`^${name}`) }).click();
  const terminalText = (page) =>
    page.evaluate(
      () =>
        document.querySelector("[data-terminal] .xterm-rows")?.textContent ??
        "",
    );
  // Focused, not clicked: a click in the middle of the screen can land on a link.
  const typeInTerminal = async (page, text) => {
    await page.locator("[data-terminal] .xterm-helper-textarea").focus();
    await page.keyboard.type(text);
    await page.keyboard.press("Enter");
  };

  test("the conversation opens at its end past a diagram, scrolls a wide table in its box, and tells why a turn got no reply", async () => {
    const page = await open();
    await tab(page, "Conversation");
    const view = page.locator("[data-view=conversation]");
    await view.locator(".korvane-mermaid svg").waitFor();
    // A label's markup stays text: nothing of it reaches the page's document.
    const drawn = await page.evaluate(() => {
      const d = document.querySelector("[data-view=conversation] .korvane-mermaid");
      return { text: d.textContent, markup: d.querySelectorAll("img, [onerror], foreignObject, script").length };
    });
    assert.match(drawn.text, /Read[\s\S]*Plan/);
    assert.equal(drawn.markup, 0);
    // The diagram drew after the view had scrolled: the view follows the end,
    // or says that it does not.
    await until(
      () =>
        page.evaluate(() => {
          const el = document.querySelector(
            "[data-view=conversation] [data-scroller]",
          );
          const gap = el.scrollHeight - el.scrollTop - el.clientHeight;
          const jump = [
            ...document.querySelectorAll("[data-view=conversation] button"),
          ].some((b) => b.textContent === "Jump to latest");
          return gap < 2 || jump;
        }),
      "the view at its end or offering to go there",
      10000,
    );
    const widths = await page.evaluate(() => {
      const el = document.querySelector(
        "[data-view=conversation] [data-scroller]",
      );
      const box = el.querySelector(".korvane-table");
      return {
        view: el.scrollWidth - el.clientWidth,
        box: box.scrollWidth - box.clientWidth,
      };
    });
    assert.equal(widths.view, 0, "the conversation does not scroll sideways");
    assert.ok(
      widths.box > 100,
      `the table scrolls in its own box (${widths.box})`,
    );
    const last = view.locator("[data-turn]").last();
    assert.equal(
      await last.locator("[data-turn-error]").innerText(),
      "Not logged in · Please run /login",
    );
    assert.doesNotMatch(await last.innerText(), /No reply text\./);
    await shot(page, "conversation-light");
    await page.emulateMedia({ colorScheme: "dark" });
    // The diagram is drawn again in the dark theme's colours.
    if (SHOTS) await page.locator("[data-view=conversation] .korvane-mermaid svg").waitFor();
    await shot(page, "conversation-dark");
    await page.close();
  });

  test("an attached agent's conversation replies in its terminal; an ended one's offers nothing", async () => {
    const page = await open();
    await tab(page, "Conversation");
    const footer = page.locator("[data-view=conversation] footer");
    await footer.getByRole("button", { name: "Reply in terminal" }).click();
    await page.waitForSelector("[data-terminal]");
    assert.equal(
      await page
        .getByRole("tab", { name: /^Terminal/ })
        .getAttribute("aria-selected"),
      "true",
    );
    await until(
      () =>
        page.evaluate(
          () => !!document.activeElement?.closest("[data-terminal]"),
        ),
      "the terminal focused",
      10000,
    );

    await page.click(`[data-row="${ENDED}"]`);
    await page.waitForSelector(`[data-pane-agent="${ENDED}"]`);
    await tab(page, "Conversation");
    await page
      .locator("[data-view=conversation] [data-turn]")
      .first()
      .waitFor();
    assert.equal(
      await page.locator("[data-view=conversation] footer").innerText(),
      "1 prompt",
    );
    await page.close();
  });

  test("the terminal marks links with their host under the pointer, pastes dropped files, and offers Close when the session was left", async () => {
    const page = await open();
    await page.waitForSelector("[data-terminal] .xterm-screen");
    // A run of its own, so the terminal shows the banner the attach prints first.
    await page.evaluate(
      (key) => window.__KORVANE__.invoke("pty_kill", { key }),
      LIVE,
    );
    await page.getByRole("button", { name: "Reattach" }).click();
    await until(
      async () => /Updated src\/app\.ts/.test(await terminalText(page)),
      "the attach banner",
    );
    // Dim, italic and underlined cells sit on the terminal's own colour: a
    // transparent theme background made the WebGL renderer paint them black.
    const colors = await page.evaluate(() => [
      getComputedStyle(document.documentElement)
        .getPropertyValue("--color-term")
        .trim(),
      document.querySelector("[data-terminal] .xterm-scrollable-element").style
        .backgroundColor,
    ]);
    const rgb = (hex) =>
      `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;
    assert.equal(colors[1], rgb(colors[0]));
    await typeInTerminal(
      page,
      "docs at https://www.example.com/guide/start here",
    );
    // The overlay is drawn anew with the output: a rectangle of the link as it stands now.
    // The pointer goes to the link as it stands now: output that lands after a
    // move shifts the rectangles, so it moves again until the chip shows.
    const chip = page.locator("[data-terminal] .term-link-chip");
    await until(async () => {
      const box = await page
        .locator("[data-terminal] .term-link")
        .last()
        .boundingBox();
      if (!box) return false;
      // The emulator looks for a link only when the pointer enters a new cell:
      // off the row first, so each try is a fresh hover.
      await page.mouse.move(box.x + box.width / 2, box.y - box.height * 2);
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      return chip.isVisible();
    }, "the host chip over the link under the pointer");
    assert.equal(await chip.innerText(), "example.com");
    // Dim, italic and underlined cells and Claude Code's markers, for the pictures.
    await page.evaluate(() => {
      const el = document.querySelector("[data-terminal]");
      el.scrollIntoView();
    });
    await shot(page, "terminal-link-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "terminal-link-dark");
    await page.emulateMedia({ colorScheme: "light" });

    // A browser tells a page only the names of dropped files.
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(["x"], "notes and plans.md"));
      const target = document.querySelector("[data-terminal]");
      const r = target.getBoundingClientRect();
      const at = {
        clientX: r.left + 50,
        clientY: r.top + 50,
        bubbles: true,
        cancelable: true,
        dataTransfer: dt,
      };
      target.dispatchEvent(new DragEvent("dragover", at));
      target.dispatchEvent(new DragEvent("drop", at));
    });
    await page.locator("[data-drop-note]").waitFor();
    await page.keyboard.press("Enter");
    await until(
      async () => (await terminalText(page)).includes("notes\\ and\\ plans.md"),
      "the dropped name typed",
    );

    // What claude attach shows after /exit: the view offers to close the session too.
    await typeInTerminal(page, "/exit");
    const left = page.getByText("You left this session");
    await left.waitFor();
    assert.equal(
      await page.getByRole("button", { name: "Close session" }).count(),
      1,
    );
    assert.equal(
      await page.getByRole("button", { name: "Reattach" }).count(),
      1,
    );
    await page.getByRole("button", { name: "Reattach" }).click();
    await until(
      async () => (await page.getByText("You left this session").count()) === 0,
      "the reattached view",
    );
    await page.close();
  });

  test("the artifacts tab counts new artifacts, and a new one or a new version is announced with a way to open it", async () => {
    const page = await open();
    const artifactsTab = page.getByRole("tab", { name: /^Artifacts/ });
    // Everything present at the first load counts as seen.
    await until(
      async () =>
        (await artifactsTab.locator("[data-tab-count]").innerText()) === "1",
      "the artifact count",
    );
    artifact("plan", "Rollout plan", [1]);
    const toast = page
      .getByRole("status")
      .filter({ hasText: "New artifact: “Rollout plan”" });
    await toast.waitFor();
    assert.equal(
      await artifactsTab.locator("[data-tab-count]").innerText(),
      "1 new",
    );
    await shot(page, "artifacts-badge-light");
    await page.emulateMedia({ colorScheme: "dark" });
    await shot(page, "artifacts-badge-dark");
    await page.emulateMedia({ colorScheme: "light" });
    await toast.getByRole("button", { name: "Open" }).click();
    await page
      .locator("[data-view=artifacts]")
      .getByText("Rollout plan v1")
      .waitFor();
    assert.equal(await artifactsTab.getAttribute("aria-selected"), "true");
    await until(
      async () =>
        (await artifactsTab.locator("[data-tab-count]").innerText()) === "2",
      "the new artifact seen",
    );

    artifact("report", "First report", [1, 2]);
    await page
      .getByRole("status")
      .filter({ hasText: "New version of “First report” (v2)" })
      .waitFor();
    await page.close();
  });

  test("Up next shows its whole placeholder, and sends that arrive while the side column is hidden mark its toggle", async () => {
    const page = await open();
    const field = page.getByPlaceholder(
      `Queue a prompt or /command for ${LIVE_NAME}…`,
    );
    await field.waitFor();
    const fits = await field.evaluate(
      (el) => el.scrollHeight <= el.clientHeight,
    );
    assert.ok(fits, "the placeholder fits its field");
    const toggle = page.locator(
      `[data-pane-agent="${LIVE}"] header button[aria-label="Hide the inspector"]`,
    );
    await toggle.click();
    const shown = page.locator(
      `[data-pane-agent="${LIVE}"] header button[aria-label="Show the inspector"]`,
    );
    await shown.waitFor();
    const queue = path.join(shared, "queue");
    fs.mkdirSync(queue, { recursive: true });
    fs.writeFileSync(
      path.join(queue, `${LIVE}.json`),
      JSON.stringify({ v: 1, paused: false, items: [] }),
    );
    fs.writeFileSync(
      path.join(queue, `${LIVE}.sent.json`),
      JSON.stringify({
        v: 1,
        sent: [{ id: "q_x", at: Date.now(), text: "Go" }],
      }),
    );
    await shown.locator("[data-attention]").waitFor();
    await shown.click();
    await page
      .locator(
        `[data-pane-agent="${LIVE}"] header button[aria-label="Hide the inspector"]`,
      )
      .waitFor();
    assert.equal(await page.locator("[data-attention]").count(), 0);
    await page.close();
  });

  test("a view that fails shows what failed and a Reload while the rest of the window works", async () => {
    const page = await open();
    await tab(page, "Conversation");
    await page
      .locator("[data-view=conversation] [data-turn]")
      .first()
      .waitFor();
    await tab(page, "Terminal");
    // Drawing a turn's time now throws.
    await page.evaluate(() => {
      window.__toLocale = Date.prototype.toLocaleString;
      Date.prototype.toLocaleString = () => {
        throw new Error("clock broke");
      };
    });
    await tab(page, "Conversation");
    const failed = page.locator('[data-view-error="The Conversation tab"]');
    await failed.waitFor();
    assert.match(await failed.innerText(), /clock broke/);
    assert.ok(
      await page.locator(`[data-row="${ENDED}"]`).isVisible(),
      "the sidebar is still there",
    );
    await until(
      () =>
        suite.korvane.stderr().includes("The Conversation tab failed: clock broke"),
      "the error in the core's log",
    );
    await page.evaluate(() => {
      Date.prototype.toLocaleString = window.__toLocale;
    });
    await failed.getByRole("button", { name: "Reload" }).click();
    await page
      .locator("[data-view=conversation] [data-turn]")
      .first()
      .waitFor();
    await page.close();
  });

  test("the page's fonts draw Claude Code's markers", async () => {
    const page = await open();
    const faces = await page.evaluate(async () => {
      const stack = getComputedStyle(document.documentElement).getPropertyValue(
        "--font-mono",
      );
      const loaded = await document.fonts.load(`16px ${stack}`, "⎿ ⏺ ✻ ─ 中");
      return loaded.map((f) => f.family);
    });
    for (const family of [
      "Korvane Last Resort",
      "Korvane Symbols",
      "Korvane Mono Fallback",
    ])
      assert.ok(
        faces.some((f) => f.includes(family)),
        `${family} loaded: ${faces}`,
      );
    await page.close();
  });
});
