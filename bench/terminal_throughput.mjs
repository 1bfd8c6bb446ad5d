// Terminal output through the core's bridge into a page and on into an xterm.js
// terminal, in MB/s, beside the same bytes read straight from a pseudo-terminal
// by a small program (anchor).
// Run: node bench/terminal_throughput.mjs (needs build/app/korvane, Chromium).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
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
// The page's own xterm.js build, served beside the page for the run.
const xtermFile = path.join(
  here,
  "../ui/node_modules/@xterm/xterm/lib/xterm.mjs",
);
await page.route("**/__bench/xterm.mjs", (route) =>
  route.fulfill({
    contentType: "text/javascript",
    body: fs.readFileSync(xtermFile),
  }),
);
await page.goto(korvane.url);
await page.waitForFunction(() => !!window.__KORVANE__);

// One run: output of a new terminal counted as it reaches the page, and, with
// `intoXterm`, written into a terminal until xterm.js has parsed all of it.
const run = (key, intoXterm) =>
  page.evaluate(
    async ({ producer, key, intoXterm }) => {
      let term = null;
      if (intoXterm) {
        const { Terminal } = await import("/__bench/xterm.mjs");
        const el = document.createElement("div");
        el.style.cssText =
          "position:fixed;inset:0;z-index:99999;background:#000";
        document.body.append(el);
        term = new Terminal({ cols: 200, rows: 50, scrollback: 5000 });
        term.open(el);
      }
      return new Promise((resolve, reject) => {
        let n = 0;
        let t0 = 0;
        const stopData = window.__KORVANE__.listen("pty://data", (p) => {
          if (p.key !== key) return;
          if (!t0) t0 = performance.now();
          n += p.data.length;
          term?.write(p.data);
        });
        const stopExit = window.__KORVANE__.listen("pty://exit", (p) => {
          if (p.key !== key) return;
          stopData();
          stopExit();
          const done = () => resolve({ n, ms: performance.now() - t0 });
          if (term) term.write("", done);
          else done();
        });
        window.__KORVANE__
          .invoke("pty_open", {
            key,
            argv: ["/bin/sh", "-c", producer],
            cwd: "/",
            cols: 200,
            rows: 50,
          })
          .catch(reject);
        setTimeout(() => reject("timed out"), 120_000);
      });
    },
    { producer, key, intoXterm },
  );
const page_ = await run("bench-page", false);
const xterm = await run("bench-xterm", true);
await browser.close();
await korvane.quit();
home.remove();
const rate = (r) => r.n / (r.ms / 1000) / 1e6;
console.log(
  `terminal output: ${(xterm.n / 1e6).toFixed(1)} MB through the bridge`,
);
console.log(
  `  into the page         ${rate(page_).toFixed(1)} MB/s   (ratio ${(rate(page_) / anchor).toFixed(2)})`,
);
console.log(
  `  into xterm.js         ${rate(xterm).toFixed(1)} MB/s   (ratio ${(rate(xterm) / anchor).toFixed(2)})`,
);
console.log(`  anchor: direct pty    ${anchor.toFixed(1)} MB/s`);
