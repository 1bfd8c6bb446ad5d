// A big conversation opened in Chromium against the real browser host, as the
// user waits for it: from the page's `transcript_open` call to the first turns
// drawn, to the whole conversation held (every earlier page arrived), the
// longest gap between two frames and the longest task on the page's main thread
// (PerformanceObserver "longtask") over that time, and the longest frame while
// scrolling up through 400 pages afterwards. For reference, in the same page:
// the whole conversation asked for in one answer (as callers that want all of it
// ask), to its parsed arrival. Anchors, in the same rounds and on the same file:
// python3 json.loads over every line, and ccusage's daily report when installed.
// Rounds are interleaved; the table gives medians and the load is printed.
//
// Usage: node bench/conversation_render.mjs [MB, default 210] [rounds, default 5]
// The transcript is generated once by bench/make_transcript.py into
// $TMPDIR/korvane-bench-transcripts (never into the repository).
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.join(here, "../tests/e2e");
const { launchBrowser, root } = await import(path.join(e2e, "harness.mjs"));
const { cache, transcript } = await import(
  path.join(here, "transcript_cache.mjs")
);
const { makeHome, skipTour, startOn, writeSessions } = await import(
  path.join(e2e, "page_fixture.mjs")
);

const MB = Number(process.argv[2] ?? 210);
const ROUNDS = Number(process.argv[3] ?? 5);
const ID = "c0ffee00-0000-4000-8000-00000000b1c0";
// A small conversation opened first, so that the view's code is loaded when the big one is asked for.
const SMALL = "c0ffee00-0000-4000-8000-00000000b1c1";
const CWD = "/home/dana/work/atlas";
const PROJECT = CWD.replace(/[^A-Za-z0-9]/g, "-");
const ccusage = path.join(root, "tools/ccusage/node_modules/.bin/ccusage");

const median = (xs) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const load = () =>
  fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// Wall seconds of a program.
function timed(argv, env = {}) {
  const t0 = performance.now();
  const r = spawnSync(argv[0], argv.slice(1), {
    env: { ...process.env, ...env },
    stdio: "ignore",
  });
  return r.status === 0 ? (performance.now() - t0) / 1000 : NaN;
}

// Installed before the page's own script: times the page's first
// `transcript_open` call, the first turn drawn, and the answer to the page that
// completes the conversation; watches frames and long tasks meanwhile.
function instrument() {
  const B = (window.__bench = {
    session: "c0ffee00-0000-4000-8000-00000000b1c0",
    call: null,
    answered: null,
    drawn: null,
    held: null,
    gap: 0,
    tasks: [],
    asks: new Map(),
  });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries())
      B.tasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: "longtask", buffered: true });
  const frames = (last) =>
    requestAnimationFrame((t) => {
      if (last !== null) B.gap = Math.max(B.gap, t - last);
      if (!B.done) frames(t);
    });
  const drawnYet = new MutationObserver(() => {
    const pane = `[data-pane-agent="${B.session}"] [data-view=conversation]`;
    if (B.drawn !== null || !document.querySelector(`${pane} [data-turn]`))
      return;
    drawnYet.disconnect();
    requestAnimationFrame(() => (B.drawn = performance.now()));
  });
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (typeof data === "string" && data.includes('"transcript_open"')) {
      const call = JSON.parse(data);
      if (call.args?.sessionId !== B.session) return send.call(this, data);
      B.asks.set(call.id, call.args);
      if (B.call === null) {
        B.call = performance.now();
        drawnYet.observe(document, { childList: true, subtree: true });
        frames(null);
      }
      if (!this.__benched) {
        this.__benched = true;
        this.addEventListener("message", (ev) => {
          const head = /^\{"id":(\d+),/.exec(
            typeof ev.data === "string" ? ev.data.slice(0, 40) : "",
          );
          const args = head && B.asks.get(Number(head[1]));
          if (args && B.answered === null) B.answered = performance.now();
          // The page asking for the turns before one within its reach is the last page.
          if (args && args.before != null && args.before <= args.last)
            requestAnimationFrame(() => {
              B.held = performance.now();
              setTimeout(() => (B.done = true), 500);
            });
        });
      }
    }
    return send.call(this, data);
  };
}

const file = transcript(MB);
const prompts = Number(
  execFileSync("grep", ["-c", '"content":"Please look', file])
    .toString()
    .trim(),
);
const claudeOnly = path.join(cache, `claude-${MB}`);
{
  const dir = path.join(claudeOnly, "projects", PROJECT);
  const link = path.join(dir, `bench-${MB}mb.jsonl`);
  if (!fs.existsSync(link)) {
    fs.mkdirSync(dir, { recursive: true });
    fs.linkSync(file, link);
  }
}

const home = makeHome();
const now = Date.now();
writeSessions(home.claude, [
  {
    sessionId: ID,
    cwd: CWD,
    project: "atlas",
    name: "big",
    status: "idle",
    startedAt: now - 7_200_000,
    updatedAt: now - 3_600_000,
  },
  {
    sessionId: SMALL,
    cwd: CWD,
    project: "atlas",
    name: "small",
    status: "idle",
    startedAt: now - 7_200_000,
    updatedAt: now - 3_600_000,
  },
]);
fs.writeFileSync(
  path.join(home.claude, "projects", PROJECT, `${SMALL}.jsonl`),
  JSON.stringify({
    type: "user",
    timestamp: new Date(now).toISOString(),
    message: { role: "user", content: "Hello" },
  }) + "\n",
);
fs.rmSync(path.join(home.claude, "projects", PROJECT, `${ID}.jsonl`));
fs.linkSync(file, path.join(home.claude, "projects", PROJECT, `${ID}.jsonl`));
skipTour(home);
const korvane = await startOn(home);
const browser = await launchBrowser();

async function openConversation() {
  const page = await browser.context.newPage();
  await page.addInitScript(instrument);
  await page.addInitScript(
    (ids) => localStorage.setItem("korvane.closedByHand", JSON.stringify(ids)),
    [ID, SMALL],
  );
  await page.setViewportSize({ width: 1300, height: 860 });
  await page.goto(korvane.url);
  await page.waitForSelector(`[data-row="${ID}"]`);
  await page.click(`[data-row="${SMALL}"]`);
  await page.getByRole("tab", { name: /^Conversation/ }).click();
  await page.locator("[data-view=conversation] [data-turn]").waitFor();
  // The big one's row, then its Conversation tab as soon as its pane is there.
  await page.evaluate(async (id) => {
    document.querySelector(`[data-row="${id}"] > button`).click();
    for (let i = 0; i < 600; i++) {
      const tab = [...document.querySelectorAll("[role=tab]")].find((t) =>
        /^Conversation/.test(t.textContent),
      );
      if (document.querySelector(`[data-pane-agent="${id}"]`) && tab)
        return tab.click();
      await new Promise((r) => requestAnimationFrame(r));
    }
  }, ID);
  await page.waitForFunction(() => window.__bench.done, null, {
    timeout: 600_000,
    polling: 100,
  });
  const open = await page.evaluate(() => {
    const B = window.__bench;
    const during = B.tasks.filter(
      (t) => t.start >= B.call && t.start <= B.held,
    );
    return {
      drawn: B.drawn - B.call,
      answered: B.answered - B.call,
      held: B.held - B.call,
      gap: B.gap,
      task: Math.max(0, ...during.map((t) => t.duration)),
      pages: [...B.asks.values()].filter((a) => a.before != null).length,
      turns: Number(
        /^(\d+)/.exec(
          document.querySelector("[data-view=conversation] footer").textContent,
        )?.[1],
      ),
    };
  });
  // The longest frame while scrolling up through 400 pages from the end.
  const scroll = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const el = document.querySelector(
          "[data-view=conversation] [data-scroller]",
        );
        el.scrollTop = el.scrollHeight;
        let last = null;
        let worst = 0;
        let steps = 0;
        const tick = (t) => {
          if (last !== null) worst = Math.max(worst, t - last);
          last = t;
          el.scrollTop -= el.clientHeight;
          if (++steps < 400 && el.scrollTop > 0) requestAnimationFrame(tick);
          else resolve(worst);
        };
        requestAnimationFrame(tick);
      }),
  );
  // The whole conversation in one answer, from the core's state already read.
  const whole = await page.evaluate(
    async ({ id, cwd }) => {
      const t0 = performance.now();
      const answer = await window.__KORVANE__.invoke("transcript_open", {
        sessionId: id,
        cwd,
      });
      const t1 = performance.now();
      await window.__KORVANE__.invoke("transcript_close", { sessionId: id });
      await new Promise((r) => setTimeout(r, 200));
      const tasks = window.__bench.tasks.filter((t) => t.start >= t0);
      return {
        ms: t1 - t0,
        turns: answer.turns.length,
        task: Math.max(0, ...tasks.map((t) => t.duration)),
      };
    },
    { id: ID, cwd: CWD },
  );
  await page.close();
  return { ...open, scroll, whole };
}

const rows = [];
const loads = [load()];
try {
  for (let round = 1; round <= ROUNDS; round++) {
    const page = await openConversation();
    const python = timed([
      "python3",
      "-c",
      "import json,sys\nfor l in open(sys.argv[1],'rb'): json.loads(l)",
      file,
    ]);
    const cc = fs.existsSync(ccusage)
      ? timed([ccusage, "daily", "--json", "--offline"], {
          CLAUDE_CONFIG_DIR: claudeOnly,
        })
      : NaN;
    rows.push({ ...page, python, ccusage: cc });
    loads.push(load());
    console.error(
      `round ${round}: answered ${page.answered.toFixed(0)} ms, drawn ${page.drawn.toFixed(0)} ms, held ${page.held.toFixed(0)} ms, gap ${page.gap.toFixed(0)} ms, ` +
        `python ${python.toFixed(2)} s, ccusage ${cc.toFixed(2)} s, load ${load()}`,
    );
  }
} finally {
  await browser.close();
  await korvane.quit();
  home.remove();
}

const m = (f) => median(rows.map(f));
const f = (n, d = 0) => (Number.isFinite(n) ? n.toFixed(d) : "-");
const drawn = m((r) => r.drawn);
const py = m((r) => r.python) * 1000;
const cc = m((r) => r.ccusage) * 1000;
console.log(
  `conversation of ${MB} MB, ${prompts} prompts (${f(m((r) => r.turns))} turns shown), Chromium`,
);
console.log(
  `load (1, 5, 15 min) at start and after each round: ${loads.join(" | ")}`,
);
console.log(`medians of ${ROUNDS} interleaved rounds\n`);
console.log("| measure | Korvane | python3 json.loads | ccusage daily |");
console.log("|---|---|---|---|");
console.log(
  `| call -> first turns drawn | ${f(drawn)} ms | ${f(py)} ms (${f(py / drawn, 1)}x) | ${f(cc)} ms (${f(cc / drawn, 1)}x) |`,
);
console.log(
  `| call -> its answer arrives in the page | ${f(m((r) => r.answered))} ms | | |`,
);
console.log(
  `| call -> whole conversation held (${f(m((r) => r.pages))} pages) | ${f(m((r) => r.held))} ms | | |`,
);
console.log(
  `| longest frame gap, call -> all held | ${f(m((r) => r.gap))} ms | | |`,
);
console.log(
  `| longest main-thread task, call -> all held | ${f(m((r) => r.task))} ms | | |`,
);
console.log(
  `| longest frame scrolling up 400 pages | ${f(m((r) => r.scroll))} ms | | |`,
);
console.log(
  `| reference: whole conversation in one answer (${f(m((r) => r.whole.turns))} turns), call -> parsed | ${f(m((r) => r.whole.ms))} ms, longest task ${f(m((r) => r.whole.task))} ms | | |`,
);
