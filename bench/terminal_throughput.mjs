// Terminal output through the core's bridge into a page, in MB/s, beside the
// same bytes read straight from a pseudo-terminal by a small program (anchor).
// Run: node bench/terminal_throughput.mjs (needs build/app/korvane, Chromium).
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.join(here, "../tests/e2e");
const { launchBrowser } = await import(path.join(e2e, "harness.mjs"));
const { makeHome, startOn } = await import(path.join(e2e, "page_fixture.mjs"));

const BYTES = 32 * 1024 * 1024;
const producer = `head -c ${BYTES} /dev/zero | tr '\\0' 'x'`;

// Anchor: a small program reading the same output from a pseudo-terminal.
const anchor = Number(
  execFileSync("python3", [
    "-c",
    `import os, pty, time, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp("/bin/sh", ["/bin/sh", "-c", sys.argv[1]])
t = time.monotonic(); n = 0
while True:
    try:
        b = os.read(fd, 65536)
    except OSError:
        break
    if not b: break
    n += len(b)
print(n / (time.monotonic() - t) / 1e6)`,
    producer,
  ]).toString(),
);

const home = makeHome();
const korvane = await startOn(home);
const browser = await launchBrowser();
const page = await browser.context.newPage();
await page.goto(korvane.url);
await page.waitForFunction(() => !!window.__KORVANE__);
const result = await page.evaluate(
  ({ producer, bytes }) =>
    new Promise((resolve, reject) => {
      let n = 0;
      let t0 = 0;
      const stopData = window.__KORVANE__.listen("pty://data", (p) => {
        if (p.key !== "bench") return;
        if (!t0) t0 = performance.now();
        n += p.data.length;
      });
      const stopExit = window.__KORVANE__.listen("pty://exit", (p) => {
        if (p.key !== "bench") return;
        stopData();
        stopExit();
        resolve({ n, ms: performance.now() - t0 });
      });
      window.__KORVANE__
        .invoke("pty_open", {
          key: "bench",
          argv: ["/bin/sh", "-c", producer],
          cwd: "/",
          cols: 200,
          rows: 50,
        })
        .catch(reject);
      setTimeout(() => reject("timed out"), 120_000);
    }),
  { producer, bytes: BYTES },
);
await browser.close();
await korvane.quit();
home.remove();
const bridge = result.n / (result.ms / 1000) / 1e6;
console.log(
  `terminal output: ${(result.n / 1e6).toFixed(1)} MB through the bridge into the page`,
);
console.log(`  bridge into page      ${bridge.toFixed(1)} MB/s`);
console.log(
  `  anchor: direct pty    ${anchor.toFixed(1)} MB/s   (ratio ${(bridge / anchor).toFixed(2)})`,
);
