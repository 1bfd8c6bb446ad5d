// Starting on many session records, as the user waits for it: from starting
// korvane (browser host) to the first sidebar row drawn in Chromium, with 10,000
// records beside the same start with 10 (the anchor), the two taking turns each
// round. Each start is a new korvane process on its folder (records written
// once) and a new browser context. The table gives medians and the load.
// Run: node bench/start_records_bench.mjs [build folder] [rounds]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.join(here, "../tests/e2e");
const build = path.resolve(process.argv[2] ?? path.join(here, "../build"));
const rounds = Number(process.argv[3] ?? 5);
process.env.KORVANE_BIN ??= path.join(build, "app/korvane");
const { chromium } = await import(path.join(e2e, "node_modules/playwright-core/index.mjs"));
const { fakeClaudeEnv, makeHome, sessionRecords, skipTour, startOn, writeSessions } = await import(path.join(e2e, "page_fixture.mjs"));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function homeWith(n) {
  const home = makeHome();
  const now = Date.now();
  writeSessions(home.claude, sessionRecords(n, now).map((r) => ({ ...r, updatedAt: now })));
  skipTour(home);
  return home;
}

const FIRST_ROW = `
  new MutationObserver((_, observer) => {
    if (document.querySelector("[data-sidebar] [data-row]")) {
      window.__firstRow = true;
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
`;

// Milliseconds from starting korvane to its page's first sidebar row.
async function start(browser, home) {
  const t0 = performance.now();
  const k = await startOn(home, fakeClaudeEnv());
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    const page = await context.newPage();
    await page.addInitScript(FIRST_ROW);
    await page.goto(k.url);
    await page.waitForFunction(() => window.__firstRow === true, null, { timeout: 120000, polling: "raf" });
    return performance.now() - t0;
  } finally {
    await context.close();
    await k.quit();
  }
}

const browser = await chromium.launch({
  executablePath: process.env.KORVANE_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const homes = { 10: homeWith(10), 10000: homeWith(10000) };
const times = { 10: [], 10000: [] };
const loads = [os.loadavg()[0]];
try {
  // One unmeasured start each: the first reads the files from the disk.
  for (const n of [10, 10000]) await start(browser, homes[n]);
  for (let round = 0; round < rounds; round++) {
    for (const n of round % 2 ? [10000, 10] : [10, 10000]) times[n].push(await start(browser, homes[n]));
  }
  loads.push(os.loadavg()[0]);
} finally {
  await browser.close();
  for (const home of Object.values(homes)) home.remove();
}
const small = median(times[10]);
const large = median(times[10000]);
console.log("| measure | anchor | korvane |");
console.log("|---|---|---|");
console.log(
  `| start -> first sidebar row in Chromium, 10,000 records (medians of ${rounds}, load ${loads.map((l) => l.toFixed(2)).join(" / ")}) | the same with 10 records: ${small.toFixed(0)} ms | ${large.toFixed(0)} ms (${(large / small).toFixed(2)}x) |`,
);
