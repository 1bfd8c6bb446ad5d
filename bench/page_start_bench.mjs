// The page's start in a fresh Chromium as the user sees it, beside a static
// page served from this machine in the same rounds:
//   - first contentful paint (the static page: its own);
//   - time from navigation to the first sidebar row, with 10 session records,
//     and with 1,000 records and 200 agents the fake claude lists;
//   - the script bytes loaded before the first row, and of those the page's
//     start: the scripts its HTML names (kB of 1,000 bytes, without gzip).
// Every round opens each page once, in turn, each in a new browser context (no
// cache); the table gives medians.
// Run: node bench/page_start_bench.mjs [rounds]   (needs build/app/korvane, Chromium)
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.join(here, "../tests/e2e");
const { chromium } = await import(
  path.join(e2e, "node_modules/playwright-core/index.mjs")
);
const { chromiumOptions } = await import(path.join(e2e, "harness.mjs"));
const { fakeClaudeEnv, listAsJobs, makeHome, sessionRecords, skipTour, startOn, writeSessions } = await import(
  path.join(e2e, "page_fixture.mjs")
);
const { median, load } = await import(path.join(here, "figures.mjs"));

const rounds = Number(process.argv[2] ?? 7);

// A Korvane with `n` session records and `agents` of them listed by the fake claude.
async function korvaneWith(n, agents) {
  const home = makeHome();
  const now = Date.now();
  const records = sessionRecords(n, now).map((r) => ({ ...r, updatedAt: now }));
  writeSessions(home.claude, records);
  listAsJobs(home.claude, records.slice(0, agents), now);
  skipTour(home);
  const k = await startOn(home, fakeClaudeEnv());
  return {
    url: k.url,
    quit: async () => {
      await k.quit();
      // A folder still being written as it goes must not cost the run its figures.
      try {
        home.remove();
      } catch (e) {
        console.error(`left ${home.tmp}: ${e.message}`);
      }
    },
  };
}

// The anchor: a static page of text, served by a plain Node server.
function staticServer() {
  const page = `<!doctype html><html><head><meta charset="utf-8"><title>static</title></head>
<body style="font-family:sans-serif"><h1>Korvane</h1><p>${"A static page of text. ".repeat(40)}</p></body></html>`;
  const server = http.createServer((_, res) => {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(page);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve(server)),
  );
}

// Records, from the page's own start, the time its first sidebar row is drawn.
const FIRST_ROW = `
  new MutationObserver((_, observer) => {
    if (document.querySelector("[data-sidebar] [data-row]")) {
      window.__firstRow = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
`;

async function measure(browser, url, row) {
  const context = await browser.newContext({
    viewport: { width: 1440, height: 900 },
  });
  const page = await context.newPage();
  await page.addInitScript(FIRST_ROW);
  await page.goto(url);
  if (row)
    await page.waitForFunction(() => window.__firstRow !== undefined, null, {
      timeout: 60000,
    });
  await page.waitForFunction(
    () => performance.getEntriesByName("first-contentful-paint").length > 0,
    null,
    {
      timeout: 60000,
    },
  );
  const got = await page.evaluate(async () => ({
    fcp: performance.getEntriesByName("first-contentful-paint")[0].startTime,
    row: window.__firstRow ?? NaN,
    scriptKiB:
      performance
        .getEntriesByType("resource")
        .filter((e) => e.initiatorType === "script" || e.name.endsWith(".js"))
        .reduce((n, e) => n + (e.decodedBodySize || 0), 0) / 1024,
    // The scripts the served HTML names (the page adds more as it loads views).
    startKB: await (async () => {
      const html = await (await fetch(location.href)).text();
      const named = new Set(
        [
          ...html.matchAll(
            /<(?:script|link rel="modulepreload")[^>]*(?:src|href)="([^"]+)"/g,
          ),
        ].map((m) => new URL(m[1], location.href).href),
      );
      return (
        performance
          .getEntriesByType("resource")
          .filter((e) => named.has(e.name))
          .reduce((n, e) => n + (e.decodedBodySize || 0), 0) / 1000
      );
    })(),
  }));
  await context.close();
  // The next page starts on a settled browser, not beside this one's teardown
  // (a closed page of 1,000 rows kept the next one's paint waiting).
  await new Promise((r) => setTimeout(r, 500));
  return got;
}

const browser = await chromium.launch(chromiumOptions);
const server = await staticServer();
const small = await korvaneWith(10, 5);
const large = await korvaneWith(1000, 200);
const pages = [
  ["static page", `http://127.0.0.1:${server.address().port}/`, false],
  ["korvane, 10 records", small.url, true],
  ["korvane, 1,000 records + 200 agents", large.url, true],
];
const results = Object.fromEntries(pages.map(([name]) => [name, []]));
const loads = [load()];
try {
  // One unmeasured visit each: the first start of a browser is slower.
  for (const [, url, row] of pages) await measure(browser, url, row);
  for (let round = 0; round < rounds; round++) {
    for (const [name, url, row] of pages)
      results[name].push(await measure(browser, url, row));
    loads.push(load());
  }
} finally {
  await small.quit();
  await large.quit();
  server.close();
  await browser.close();
}
const f = (n) => (Number.isFinite(n) ? n.toFixed(0) : "-");
console.log(
  `load (1, 5, 15 min) at start and after each round: ${loads.join(" | ")}`,
);
console.log(
  `medians of ${rounds} interleaved rounds, fresh context each (${os.cpus().length} cores)\n`,
);
console.log(
  "| page | first contentful paint ms | first sidebar row ms | script KiB | start scripts kB |",
);
console.log("|---|---|---|---|---|");
for (const [name] of pages) {
  const r = results[name];
  console.log(
    `| ${name} | ${f(median(r.map((x) => x.fcp)))} | ${f(median(r.map((x) => x.row)))} | ${f(median(r.map((x) => x.scriptKiB)))} | ${f(median(r.map((x) => x.startKB)))} |`,
  );
}
