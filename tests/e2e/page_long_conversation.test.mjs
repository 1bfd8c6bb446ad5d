// A conversation of thousands of turns in Chromium against the real browser host:
// it opens at its last turns, brings the earlier ones in pages while keeping what
// the user looks at in place, and scrolling up from the end shows every turn
// once, in order; a turn appended meanwhile still arrives.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, until } from "./harness.mjs";
import { endFakeJobs, fakeClaudeEnv, listAsJobs, makeHome, skipTour, startOn, writeSessions } from "./page_fixture.mjs";

const TURNS = 2500;
const ID = "c0ffee00-0000-4000-8000-000000000043";

describe("a long conversation", () => {
  let home, korvane, browser, file;
  const now = Date.now();
  const line = (type, content, at) =>
    JSON.stringify({ type, timestamp: new Date(at).toISOString(), message: { role: type, content } }) + "\n";
  // Each reply carries a thinking block (not shown), which makes the file long
  // enough that the first read answers from its end and reads the whole after.
  const thinking = { type: "thinking", thinking: "weighing the options ".repeat(36) };
  const turn = (i) =>
    line("user", `prompt number ${i}`, now - 3_600_000 + i) +
    line("assistant", [thinking, { type: "text", text: `Reply to prompt ${i}.${i % 5 === 0 ? "\n\nA second paragraph." : ""}` }], now - 3_600_000 + i);

  before(async () => {
    home = makeHome();
    const work = path.join(home.tmp, "atlas");
    fs.mkdirSync(work);
    // Ended an hour ago: shown, and never listed as a running job.
    const record = { sessionId: ID, cwd: work, project: "atlas", name: "long talk", status: "idle", startedAt: now - 7_200_000, updatedAt: now - 3_600_000 };
    writeSessions(home.claude, [record]);
    listAsJobs(home.claude, [record], now);
    file = path.join(home.claude, "projects", work.replace(/[^A-Za-z0-9]/g, "-"), `${ID}.jsonl`);
    let text = "";
    for (let i = 0; i < TURNS; i++) {
      text += turn(i);
      if (i === 1200) text += '{"type":"user","message":{"content":[{"type":"text"\n'; // a bad record, skipped
    }
    fs.writeFileSync(file, text);
    assert.ok(text.length > 2 << 20, `${text.length} bytes`);
    skipTour(home);
    korvane = await startOn(home, fakeClaudeEnv());
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await korvane?.quit();
    if (home) endFakeJobs(home);
    home?.remove();
  });

  // The page's bridge, passed through, with the answers to pages of earlier
  // turns held back until released.
  async function openHeld() {
    const page = await browser.context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
    await page.addInitScript((id) => localStorage.setItem("korvane.closedByHand", JSON.stringify([id])), ID);
    await page.setViewportSize({ width: 1300, height: 760 });
    const opens = [];
    const pages = new Set();
    const held = [];
    let holding = true;
    await page.routeWebSocket(/\/bridge/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((m) => {
        try {
          const call = JSON.parse(m);
          if (call.cmd === "transcript_open" && call.args?.sessionId === ID) {
            opens.push(call.args);
            if (call.args.before !== undefined && call.args.before !== null) pages.add(call.id);
          }
        } catch {
          // not a call
        }
        server.send(m);
      });
      server.onMessage((m) => {
        const id = typeof m === "string" && m.startsWith('{"id":') ? JSON.parse(m.slice(0, m.indexOf(",")) + "}").id : null;
        if (holding && pages.has(id)) held.push(() => ws.send(m));
        else ws.send(m);
      });
    });
    await page.goto(korvane.url);
    await page.click(`[data-row="${ID}"]`);
    await page.waitForSelector(`[data-pane-agent="${ID}"]`);
    await page.getByRole("tab", { name: /^Conversation/ }).click();
    return {
      page,
      opens,
      held,
      releaseOne: () => held.shift()(),
      releaseAll() {
        holding = false;
        while (held.length) held.shift()();
      },
    };
  }

  // The turns drawn in the scroller's visible area, top to bottom, with their tops.
  const visible = (page) =>
    page.evaluate(() => {
      const el = document.querySelector("[data-view=conversation] [data-scroller]");
      const box = el.getBoundingClientRect();
      return [...el.querySelectorAll("[data-turn]")]
        .map((a) => ({ index: Number(a.dataset.turn), rect: a.getBoundingClientRect() }))
        .filter((t) => t.rect.bottom > box.top && t.rect.top < box.bottom)
        .sort((a, b) => a.rect.top - b.rect.top)
        .map((t) => ({ index: t.index, top: t.rect.top - box.top }));
    });

  test("opens at its end, keeps the view in place as earlier pages arrive, and scrolls up through every turn once", async () => {
    const s = await openHeld();
    const { page } = s;
    await page.locator(`[data-turn="${TURNS - 1}"]`).waitFor();
    const footer = page.locator("[data-view=conversation] footer");
    assert.match(await footer.innerText(), new RegExp(`^${TURNS} prompts`));
    // The first read asked for the last turns only, and the turns drawn are among them.
    assert.ok(s.opens[0].last > 0 && s.opens[0].last < TURNS && s.opens[0].before == null, JSON.stringify(s.opens[0]));
    const firstHeld = TURNS - s.opens[0].last;
    assert.ok((await visible(page)).every((t) => t.index >= firstHeld));

    // At the top of the turns held, the next page is asked for; when it comes the
    // turn in view stays where it was.
    await until(() => s.held.length === 1, "a page of earlier turns asked for");
    await page.evaluate(() => (document.querySelector("[data-view=conversation] [data-scroller]").scrollTop = 0));
    await until(async () => (await visible(page))[0]?.index === firstHeld, "the first turn held at the top");
    const [top] = await visible(page);
    s.releaseOne();
    await until(() => s.opens.length === 3, "the following page asked for");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const kept = (await visible(page)).find((t) => t.index === top.index);
    assert.ok(kept && Math.abs(kept.top - top.top) < 2, `turn ${top.index} stays in place: ${JSON.stringify(kept)} vs ${JSON.stringify(top)}`);
    const page2 = s.opens[1];
    assert.deepEqual({ before: page2.before }, { before: firstHeld });

    // The rest arrives; scrolling up from the end then meets every turn once, in order.
    s.releaseAll();
    await until(() => s.opens.some((o) => o.before != null && o.before <= o.last), "the first page asked for");
    const seen = await page.evaluate(async () => {
      const el = document.querySelector("[data-view=conversation] [data-scroller]");
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const drawn = () => {
        const box = el.getBoundingClientRect();
        return [...el.querySelectorAll("[data-turn]")]
          .map((a) => ({ index: Number(a.dataset.turn), rect: a.getBoundingClientRect() }))
          .filter((t) => t.rect.bottom > box.top && t.rect.top < box.bottom)
          .sort((a, b) => a.rect.top - b.rect.top);
      };
      // Drawn when the turns in view cover it from top to bottom without a gap.
      const covered = (turns) => {
        const box = el.getBoundingClientRect();
        let y = box.top;
        for (const t of turns) {
          if (t.rect.top > y + 1) return false;
          y = Math.max(y, t.rect.bottom);
        }
        return y >= Math.min(box.bottom, box.top + el.scrollHeight - el.scrollTop) - 1;
      };
      el.scrollTop = el.scrollHeight;
      const views = [];
      for (let step = 0; step < 20000; step++) {
        let turns = drawn();
        for (let f = 0; f < 600 && !covered(turns); f++) {
          await frame();
          turns = drawn();
        }
        views.push(turns.map((t) => t.index));
        if (el.scrollTop === 0 && turns[0]?.index === 0) break;
        el.scrollTop = Math.max(0, el.scrollTop - el.clientHeight * 0.7);
        await frame();
        await frame();
      }
      return views;
    });
    const all = new Set();
    for (const v of seen) {
      v.forEach((index, i) => assert.equal(index, v[0] + i, `turns in view follow each other: ${v}`));
      v.forEach((index) => all.add(index));
    }
    assert.equal(seen.at(-1)[0], 0);
    assert.equal(all.size, TURNS);
    assert.deepEqual([...all].sort((a, b) => a - b), Array.from({ length: TURNS }, (_, i) => i));

    // A turn written now still arrives, after all of them.
    fs.appendFileSync(file, turn(TURNS));
    await until(async () => (await footer.innerText()).startsWith(`${TURNS + 1} prompts`), "the new turn counted");
    await page.getByRole("button", { name: "Jump to latest" }).click();
    await page.locator(`[data-turn="${TURNS}"]`).waitFor();
    assert.match(await page.locator(`[data-turn="${TURNS}"]`).innerText(), new RegExp(`prompt number ${TURNS}`));
    await page.close();
  });
});
