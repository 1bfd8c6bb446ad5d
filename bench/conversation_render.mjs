// The conversation view with a 2,000-turn transcript in Chromium: time from
// opening the tab to the first turn drawn, and the longest frame while
// scrolling from the start to the end. Anchor: the same page's empty tab.
// Run: node bench/conversation_render.mjs (needs build/app/korvane, Chromium).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.join(here, "../tests/e2e");
const { launchBrowser } = await import(path.join(e2e, "harness.mjs"));
const { makeHome, startOn, writeSessions } = await import(
  path.join(e2e, "page_fixture.mjs")
);

const TURNS = 2000;
const home = makeHome();
const now = Date.now();
writeSessions(home.claude, [
  {
    sessionId: "s-big",
    cwd: "/home/dev/big",
    project: "big",
    name: "big",
    status: "idle",
    startedAt: now,
    updatedAt: now,
  },
]);
const lines = [];
for (let i = 0; i < TURNS; i++) {
  const at = new Date(now - (TURNS - i) * 60_000).toISOString();
  lines.push(
    JSON.stringify({
      type: "user",
      uuid: `u${i}`,
      timestamp: at,
      message: {
        role: "user",
        content: `Question ${i}: what about item ${i}?`,
      },
    }),
  );
  lines.push(
    JSON.stringify({
      type: "assistant",
      uuid: `a${i}`,
      timestamp: at,
      message: {
        role: "assistant",
        content: [
          {
            type: "text",
            text: `Answer ${i}.\n\n- a point\n- **another** point\n\n\`\`\`js\nconst x = ${i};\n\`\`\``,
          },
        ],
      },
    }),
  );
}
fs.writeFileSync(
  path.join(home.claude, "projects/-home-dev-big/s-big.jsonl"),
  lines.join("\n") + "\n",
);
fs.mkdirSync(home.data, { recursive: true });
fs.writeFileSync(
  path.join(home.data, "ui-state.json"),
  JSON.stringify({ onboarded: true }),
);

const korvane = await startOn(home);
const browser = await launchBrowser();
const page = await browser.context.newPage();
await page.setViewportSize({ width: 1300, height: 860 });
await page.goto(korvane.url);
await page.waitForSelector('[data-row="s-big"]');
await page.click('[data-row="s-big"]');

async function timeTab(name, selector) {
  const t0 = Date.now();
  await page.getByRole("tab", { name }).click();
  await page.waitForSelector(selector, { timeout: 60_000 });
  return Date.now() - t0;
}
const anchor = await timeTab(/Artifacts/, '[data-tab="artifacts"]');
const first = await timeTab(/Conversation/, "[data-turn]");
const frames = await page.evaluate(
  () =>
    new Promise((resolve) => {
      const el = document.querySelector("[data-scroller]");
      el.scrollTop = 0;
      let last = performance.now();
      let worst = 0;
      let steps = 0;
      const tick = () => {
        const t = performance.now();
        worst = Math.max(worst, t - last);
        last = t;
        el.scrollTop += el.clientHeight;
        if (
          ++steps < 400 &&
          el.scrollTop + el.clientHeight < el.scrollHeight - 1
        )
          requestAnimationFrame(tick);
        else resolve({ worst, steps });
      };
      requestAnimationFrame(() => {
        last = performance.now();
        requestAnimationFrame(tick);
      });
    }),
);
await browser.close();
await korvane.quit();
home.remove();
console.log(`conversation of ${TURNS} turns`);
console.log(
  `  first render (tab click to first turn)   ${first} ms   anchor: an empty tab ${anchor} ms`,
);
console.log(
  `  scroll to the end: ${frames.steps} pages, longest frame ${frames.worst.toFixed(1)} ms`,
);
