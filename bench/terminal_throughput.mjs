// Terminal output through the core's bridge into the page and on into the agent
// pane's xterm.js terminal, in MB/s, beside the same bytes read straight from a
// pseudo-terminal by a small program (anchor).
//
// The terminal run is the page's own: an agent pane attaches to an agent whose
// `claude attach` floods its terminal when told to, then asks for the cursor
// position and ends once the page's terminal has answered, so the time covers every byte
// arriving and parsed by xterm.js. The reported cursor column checks that no
// byte was lost on the way.
// Run: node bench/terminal_throughput.mjs (needs build/app/korvane, Chromium).
// KORVANE_BENCH_PROFILE=dir writes a CPU profile of the page for each run.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.join(here, "..");
const e2e = path.join(repo, "tests/e2e");
const { launchBrowser } = await import(path.join(e2e, "harness.mjs"));
const { makeHome, startOn, writeSessions } = await import(
  path.join(e2e, "page_fixture.mjs")
);

const BYTES = 32 * 1024 * 1024;
// The page refits a new terminal and nudges its size 1.2 s and 5.2 s after it
// opens, dropping output meanwhile; the flood starts after that.
const SETTLE_MS = 6500;
const flood = path.join(here, "pty_flood.py");
const profileDir = process.env.KORVANE_BENCH_PROFILE;

// Anchor: a small program reading the same output from a pseudo-terminal.
const anchor = Number(
  execFileSync("python3", [
    "-c",
    `import os, pty, time, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
t = 0; n = 0
while True:
    try:
        b = os.read(fd, 65536)
    except OSError:
        break
    if not b: break
    if not t: t = time.monotonic()
    n += len(b)
print(n / (time.monotonic() - t) / 1e6)`,
    flood,
    String(BYTES),
  ]).toString(),
);

const home = makeHome();
const work = path.join(home.tmp, "work");
const bin = path.join(home.tmp, "bin");
fs.mkdirSync(work);
fs.mkdirSync(bin);
const replyFile = path.join(home.tmp, "reply");
// `claude attach` floods; everything else is the fake claude's.
fs.writeFileSync(
  path.join(bin, "claude"),
  `#!/bin/sh
if [ "$1" = attach ]; then exec python3 "${flood}" ${BYTES} "${replyFile}"; fi
exec "${path.join(repo, "tests/fakes/claude")}" "$@"
`,
  { mode: 0o755 },
);
const now = Date.now();
const agent = "s-bench";
writeSessions(home.claude, [
  {
    sessionId: agent,
    cwd: work,
    project: "work",
    name: "bench agent",
    status: "idle",
    startedAt: now,
    updatedAt: now,
  },
]);
fs.mkdirSync(path.join(home.claude, ".fake"), { recursive: true });
fs.writeFileSync(
  path.join(home.claude, ".fake/scenario.json"),
  JSON.stringify({
    agents: [
      {
        id: "benchjob",
        sessionId: agent,
        name: "bench agent",
        kind: "background",
        cwd: work,
        startedAt: now,
        pid: process.pid,
      },
    ],
  }),
);
fs.mkdirSync(home.data, { recursive: true });
fs.writeFileSync(
  path.join(home.data, "ui-state.json"),
  JSON.stringify({ onboarded: true }),
);
const korvane = await startOn(home, {
  PATH: `${bin}:${process.env.PATH}`,
  SHELL: path.join(repo, "tests/fakes/login-shell"),
  FAKE_SHELL_PATH: `${bin}:${path.join(repo, "tests/fakes")}:/usr/bin:/bin`,
});

const open = async (browser) => {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1600, height: 1000 });
  await page.goto(korvane.url);
  await page.waitForFunction(() => !!window.__KORVANE__);
  return page;
};

const profiled = async (page, name, body) => {
  if (!profileDir) return body();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.start");
  const result = await body();
  const { profile } = await cdp.send("Profiler.stop");
  fs.mkdirSync(profileDir, { recursive: true });
  fs.writeFileSync(
    path.join(profileDir, `${name}.cpuprofile`),
    JSON.stringify(profile),
  );
  return result;
};

// A terminal's output counted as it reaches the page, from its first byte to
// its end; with `argv` the terminal is opened here, with no emulator.
const count = (page, key, argv) =>
  page.evaluate(
    ({ key, argv }) =>
      new Promise((resolve, reject) => {
        let n = 0;
        let t0 = 0;
        const stopData = window.__KORVANE__.listen("pty://data", (p) => {
          if (p.key !== key) return;
          if (!t0) t0 = performance.now();
          n += p.data.length;
        });
        const stopExit = window.__KORVANE__.listen("pty://exit", (p) => {
          if (p.key !== key) return;
          stopData();
          stopExit();
          resolve({ n, ms: performance.now() - t0 });
        });
        if (argv)
          window.__KORVANE__
            .invoke("pty_open", { key, argv, cwd: "/", cols: 200, rows: 50 })
            .catch(reject);
        setTimeout(() => reject("timed out"), 120_000);
      }),
    { key, argv },
  );

const intoPage = (page) =>
  count(page, "bench-page", ["python3", flood, String(BYTES)]);

// The agent pane's terminal, from the first byte to the answer of its end.
const intoTerminal = async (page, key) => {
  fs.rmSync(replyFile, { force: true });
  const done = count(page, key, null);
  await page.click(`[data-row="${key}"]`);
  await page.waitForSelector(`[data-terminal="${key}"] .xterm`);
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  await page.evaluate(
    (key) => window.__KORVANE__.invoke("pty_write", { key, data: "go\r" }),
    key,
  );
  const r = await done;
  const renderer = await page.evaluate(
    (key) =>
      document.querySelector(`[data-terminal="${key}"] .xterm canvas`)
        ? "WebGL"
        : "DOM",
    key,
  );
  const [pos, cols] = fs.readFileSync(replyFile, "utf8").trim().split(" ");
  const col = Number(pos.split(";")[1]);
  // After the last letter, or at the last column with the wrap still to come.
  const expected =
    BYTES % Number(cols) ? (BYTES % Number(cols)) + 1 : Number(cols);
  const sent = BYTES + "\x1b[6n".length;
  if (r.n !== sent || col !== expected)
    throw new Error(
      `lost output: ${r.n} of ${sent} bytes, cursor column ${col} not ${expected}`,
    );
  return { ...r, renderer };
};

const browser = await launchBrowser();
const page = await open(browser.context);
const page_ = await profiled(page, "page", () => intoPage(page));
const term = await profiled(page, "terminal", () => intoTerminal(page, agent));
await browser.close();

await korvane.quit();
home.remove();
const rate = (r) => r.n / (r.ms / 1000) / 1e6;
const line = (label, r) =>
  console.log(
    `  ${label.padEnd(30)} ${rate(r).toFixed(1).padStart(5)} MB/s   (ratio ${(rate(r) / anchor).toFixed(2)})`,
  );
console.log(
  `terminal output: ${(BYTES / 1e6).toFixed(1)} MB through the bridge, load ${os.loadavg()[0].toFixed(1)}`,
);
line("into the page", page_);
line(`into xterm.js (${term.renderer} renderer)`, term);
console.log(
  `  anchor: direct pty             ${anchor.toFixed(1).padStart(5)} MB/s`,
);
