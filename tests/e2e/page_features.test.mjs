// The agent features in Chromium against the real browser host: an agent's
// terminal, the conversation following its transcript, an html artifact that
// must not reach the bridge, and the costs view drawn from a ccusage report.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, describe, test } from "node:test";
import { removeFakeCcusage } from "./fake_ccusage.mjs";

const { openPage, root, until } = await import("./harness.mjs");
const { fakeClaudeEnv, fakeScenario, skipTour, writeSessions } = await import("./page_fixture.mjs");
const { pageSuite } = await import("./page_suite.mjs");

// A chart library as an artifact loads it from a public CDN.
const CDN_D3 = "https://cdn.jsdelivr.net/npm/d3@7/dist/d3.min.js";

const day = (d) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

describe("agent features", () => {
  let work, transcript;
  const now = Date.now();

  const suite = pageSuite(async (home) => {
    work = path.join(home.tmp, "work");
    fs.mkdirSync(work);
    writeSessions(home.claude, [
      {
        sessionId: "s-term-1",
        cwd: work,
        project: "work",
        name: "terminal agent",
        status: "idle",
        startedAt: now,
        updatedAt: now,
      },
      {
        sessionId: "s-conv-1",
        cwd: "/home/dev/atlas",
        project: "atlas",
        name: "conversation agent",
        status: "idle",
        startedAt: now,
        updatedAt: now,
      },
    ]);
    transcript = path.join(home.claude, "projects", "-home-dev-atlas", "s-conv-1.jsonl");
    fs.copyFileSync(path.join(root, "tests/fixtures/transcripts/conversation.jsonl"), transcript);
    fakeScenario(home.claude, {
        agents: [
          {
            id: "termjob1",
            sessionId: "s-term-1",
            name: "terminal agent",
            kind: "background",
            cwd: work,
            startedAt: now,
            pid: process.pid,
          },
          // Runs in a terminal: claude lists it, so its fresh record is never
          // taken for one whose session died.
          {
            id: "convjob1",
            sessionId: "s-conv-1",
            name: "conversation agent",
            kind: "interactive",
            cwd: "/home/dev/atlas",
            startedAt: now,
            pid: process.pid,
          },
        ],
      });
    // An html artifact whose script tries every way to the bridge.
    const art = path.join(home.claude, "korvane/artifacts/s-conv-1/page");
    fs.mkdirSync(art, { recursive: true });
    fs.writeFileSync(
      path.join(art, "manifest.json"),
      JSON.stringify({
        id: "page",
        sessionId: "s-conv-1",
        title: "Probe page",
        kind: "html",
        versions: [{ n: 1, file: "page.html", createdAt: now }],
      }),
    );
    // It marks that it ran, draws a chart with a library from a CDN, tries every
    // way to the bridge, and says when it is done.
    fs.writeFileSync(
      path.join(art, "page.html"),
      `<html><HEAD lang="en"><script src="${CDN_D3}"></script></HEAD><body>
      <svg id="chart" width="320" height="160"></svg><script>
        document.body.dataset.ran = "yes";
        try {
          d3.select("#chart").selectAll("rect").data([40, 90, 65, 120, 80]).join("rect")
            .attr("x", (d, i) => 20 + i * 55).attr("y", (d) => 160 - d).attr("width", 40).attr("height", (d) => d)
            .attr("fill", "#3b82f6");
        } catch (e) {}
        document.body.dataset.bars = String(document.querySelectorAll("#chart rect").length);
        const tries = [];
        const done = () => { document.body.dataset.tries = tries.join(","); document.body.dataset.done = "yes"; };
        try { parent.__KORVANE__.invoke("retention_set", { days: 7 }); tries.push("parent reached"); } catch (e) { tries.push("parent " + e.name); }
        try { top.__KORVANE__.invoke("retention_set", { days: 7 }); tries.push("top reached"); } catch (e) { tries.push("top " + e.name); }
        try { window.webkit.messageHandlers.korvane.postMessage({ cmd: "retention_set", args: { days: 7 } }); tries.push("webkit reached"); } catch (e) { tries.push("webkit " + e.name); }
        try {
          const ws = new WebSocket("ws://" + location.host + "/bridge?window=main");
          ws.onopen = () => { tries.push("socket reached"); done(); };
          ws.onerror = () => { tries.push("socket refused"); done(); };
        } catch (e) { tries.push("socket " + e.name); done(); }
      </script></body></html>`,
    );
    const ccusage = path.join(home.tmp, "ccusage");
    fs.mkdirSync(ccusage);
    const today = new Date(now);
    const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
    fs.writeFileSync(
      path.join(ccusage, "stdout"),
      JSON.stringify({
        projects: {
          [work.replace(/[^A-Za-z0-9]/g, "-")]: [
            {
              date: day(yesterday),
              totalCost: 12.5,
              totalTokens: 1000,
              modelBreakdowns: [{ modelName: "claude-opus-4-5", cost: 12.5 }],
            },
            {
              date: day(today),
              totalCost: 3.25,
              totalTokens: 500,
              modelBreakdowns: [{ modelName: "claude-sonnet-4-5", cost: 3.25 }],
            },
          ],
        },
      }),
    );
    skipTour(home);
    return { FAKE_CCUSAGE_DIR: ccusage, ...fakeClaudeEnv() };
  });
  after(async () => {
    removeFakeCcusage();
  });

  const open = () => openPage(suite, { viewport: { width: 1300, height: 860 }, ready: "[data-row]" });

  test("an agent's terminal attaches, and typing comes back as its echo", async () => {
    const page = await open();
    await page.evaluate(() => {
      window.__ptyText = "";
      window.__KORVANE__.listen("pty://data", (p) => p.key === "s-term-1" && (window.__ptyText += p.data));
    });
    await page.click('[data-row="s-term-1"]');
    await page.waitForSelector('[data-terminal="s-term-1"] .xterm');
    await until(() => page.evaluate(() => window.__ptyText.includes("attached to termjob1")), "the attach line");
    await page.click('[data-terminal="s-term-1"]');
    await page.keyboard.type("hello-echo\n");
    await until(
      () => page.evaluate(() => window.__ptyText.split("hello-echo").length - 1 >= 2),
      "the typed line and its echo",
    );
    await page.close();
  });

  // Headless Chromium has only software WebGL, so the terminal draws its rows in the DOM.
  test("a burst of output reaches the terminal's screen down to its last line", async () => {
    const page = await open();
    await page.click('[data-row="s-term-1"]');
    await page.waitForSelector('[data-terminal="s-term-1"] .xterm-rows');
    const lines = Array.from({ length: 4000 }, (_, i) => `burst ${String(i).padStart(5, "0")} ${"y".repeat(60)}\r`);
    await page.evaluate((data) => window.__KORVANE__.invoke("pty_write", { key: "s-term-1", data }), lines.join(""));
    const screen = () => page.evaluate(() => document.querySelector('[data-terminal="s-term-1"] .xterm-rows').textContent);
    // 8,000 lines (the echo and the program's answer) drawn by the DOM renderer: slow on a busy machine.
    await until(async () => (await screen()).includes("burst 03999"), "the last line of the burst on screen", 120000);
    assert.ok((await screen()).includes("burst 03990"), "the lines before it, in order");
    await page.close();
  });

  const openConversation = async (page) => {
    await page.click('[data-row="s-conv-1"]');
    await page.getByRole("tab", { name: /Conversation/ }).click();
    await page.waitForSelector("[data-turn]");
    return Number(
      (await page.locator("[data-view=conversation] footer span").first().innerText()).match(/(\d+) prompt/)[1],
    );
  };
  const appendPrompt = (text) =>
    fs.appendFileSync(
      transcript,
      JSON.stringify({
        type: "user",
        message: { role: "user", content: text },
        uuid: `u-${text.length}`,
        timestamp: new Date().toISOString(),
      }) + "\n",
    );

  test("the conversation shows the transcript, and a reopened pane what was appended since", async () => {
    const page = await open();
    const count = await openConversation(page);
    assert.equal(count, 2);
    const conversation = page.locator("[data-view=conversation]");
    await conversation.getByText("The upload test fails about one run in five. Find out why.").waitFor();
    assert.ok((await page.locator("[data-tools] li").count()) >= 3);
    appendPrompt("A question added while the pane was away");
    await page.click('[data-row="s-term-1"]');
    assert.equal(await openConversation(page), count + 1);
    await conversation.getByText("A question added while the pane was away").waitFor();
    await page.close();
  });

  test("the conversation follows a transcript another process appends to", async () => {
    const page = await open();
    const count = await openConversation(page);
    appendPrompt("One more question from the test");
    // The prompt index beside it lists the new prompt too: look in the turns.
    const conversation = page.locator("[data-view=conversation]");
    await conversation.getByText("One more question from the test").waitFor();
    assert.equal(await conversation.locator("footer span").first().innerText(), `${count + 1} prompts`);
    await page.close();
  });

  test("an html artifact runs its own script, which cannot reach the bridge", async () => {
    const page = await open();
    await page.route(CDN_D3, (route) =>
      route.fulfill({ contentType: "text/javascript", body: fs.readFileSync(path.join(root, "ui/node_modules/d3/dist/d3.min.js")) }),
    );
    const retention = await page.evaluate(() => window.__KORVANE__.invoke("retention_get").catch(() => null));
    await page.click('[data-row="s-conv-1"]');
    await page.getByRole("tab", { name: /Artifacts/ }).click();
    const frame = page.locator("[data-artifact-frame]");
    await frame.waitFor();
    assert.equal(await frame.getAttribute("sandbox"), "allow-scripts");
    // Positive control: the artifact's own script ran to its end and drew with
    // the CDN's library (served here by a stand-in, as the tests run offline).
    let body = null;
    await until(async () => {
      for (const f of page.frames()) {
        if (!f.url().includes("/artifacts/")) continue;
        body = await f.evaluate(() => ({ ...document.body?.dataset })).catch(() => null);
        if (body?.done) return true;
      }
      return false;
    }, "the artifact's script to run");
    assert.equal(body.ran, "yes");
    assert.equal(body.bars, "5");
    // It could read no token, and none of its ways reached the core.
    assert.doesNotMatch(page.frames().find((f) => f.url().includes("/artifacts/")).url(), /token/);
    assert.doesNotMatch(body.tries, /reached/);
    assert.match(body.tries, /^parent \w+,top \w+,webkit \w+,socket \w+$/);
    assert.equal(await page.evaluate(() => window.__KORVANE__.invoke("retention_get").catch(() => null)), retention);
    const settings = path.join(suite.home.claude, "settings.json");
    assert.equal(fs.existsSync(settings) && /cleanupPeriodDays/.test(fs.readFileSync(settings, "utf8")), false);
    await page.close();
  });

  test("the costs view draws a report from ccusage's output", async () => {
    const page = await open();
    await page.evaluate(() => window.__KORVANE__.invoke("costs_refresh", { days: 0 }));
    await page.getByText("Costs", { exact: true }).first().click();
    await page.waitForSelector("[data-view=costs] [data-chart]");
    assert.equal(await page.locator('[data-card="Today"] p').nth(1).innerText(), "$3.25");
    assert.equal(await page.locator('[data-card="Last 7 days"] p').nth(1).innerText(), "$15.75");
    assert.equal(await page.locator("[data-view=costs] [data-chart] [data-seg]").count(), 2);
    assert.match(await page.locator('[data-table="projects"] tbody').innerText(), /work/);
    await page.close();
  });
});
