// Many session records, as the user meets them, in the real korvane (browser
// host) with a page open in Chromium:
//   - `load_snapshot` over the bridge at 1,000 and 10,000 records, to the last
//     byte of its answer, beside python3 reading and parsing the same record
//     files; meanwhile a small synchronous call is made again and again, and
//     its longest answer shows how long the event loop was held, beside the
//     longest answer of that call over as long with nothing else asked;
//   - then, idle: the process's processor time over a minute and its resident
//     memory with 10,000 records.
// Rounds are interleaved; the table gives medians.
// Run: node bench/sessions_bench.mjs [build folder] [rounds] [idle seconds]
import { execFile, execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = path.join(here, "../tests/e2e");
const build = path.resolve(process.argv[2] ?? path.join(here, "../build"));
const rounds = Number(process.argv[3] ?? 5);
const idleSeconds = Number(process.argv[4] ?? 60);
process.env.KORVANE_BIN ??= path.join(build, "app/korvane");
const { chromium } = await import(
  path.join(e2e, "node_modules/playwright-core/index.mjs")
);
const { fakeClaudeEnv, makeHome, sessionRecords, skipTour, startOn, writeSessions } = await import(
  path.join(e2e, "page_fixture.mjs")
);
const { median, load } = await import(path.join(here, "figures.mjs"));
const { chromiumOptions } = await import(path.join(e2e, "harness.mjs"));
const { bridge } = await import(path.join(e2e, "ws.mjs"));
const { cpuSeconds } = await import(path.join(here, "bridge_bench.mjs"));

const rssMiB = (pid) =>
  Number(
    /^VmRSS:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1],
  ) / 1024;

async function korvaneWith(n) {
  const home = makeHome();
  const now = Date.now();
  writeSessions(home.claude, sessionRecords(n, now));
  skipTour(home);
  const k = await startOn(home, fakeClaudeEnv());
  return {
    ...k,
    home,
    pid: k.proc.pid,
    sessions: path.join(home.claude, "korvane", "sessions"),
  };
}

// python3 reading and parsing every record file, as the snapshot does.
function pythonReads(folder) {
  const out = execFileSync("python3", [
    "-c",
    `import json, os, sys, time
t = time.monotonic()
d = sys.argv[1]
records = [json.load(open(os.path.join(d, n))) for n in os.listdir(d) if n.endswith(".json")]
print(time.monotonic() - t)`,
    folder,
  ]);
  return Number(out.toString());
}

// The longest answer of a small synchronous call made over and over on its own
// connection until `done` settles.
async function longestCall(k, done) {
  const probe = await bridge(k.port, k.token);
  let longest = 0;
  let running = true;
  const probing = (async () => {
    while (running) {
      const t = performance.now();
      await probe.call("window_list");
      longest = Math.max(longest, performance.now() - t);
    }
  })();
  const result = await done();
  running = false;
  await probing;
  probe.close();
  return { result, longest };
}

// load_snapshot's time to its last byte, and meanwhile the longest answer of a
// small synchronous call; then, as its anchor, the longest answer of that call
// over as long with nothing else asked (what the machine's load alone costs).
async function snapshot(k) {
  // Run without blocking this process, which must go on probing meanwhile.
  const { result: out, longest } = await longestCall(k, () =>
    promisify(execFile)(path.join(build, "bench/bridge_call"), [
      String(k.port),
      k.token,
      "load_snapshot",
      "{}",
    ]),
  );
  const { seconds, bytes } = JSON.parse(out.stdout.toString());
  const quiet = await longestCall(
    k,
    () => new Promise((r) => setTimeout(r, Math.max(seconds * 1000, 50))),
  );
  return { seconds, bytes, longestMs: longest, quietMs: quiet.longest };
}

const sizes = [1000, 10000];
const started = {};
for (const n of sizes) started[n] = await korvaneWith(n);
const results = {};
const note = (key, value) => (results[key] ??= []).push(value);
const loads = [load()];
let idle;
try {
  for (let round = 0; round < rounds; round++) {
    for (const n of sizes) {
      note(`${n}/korvane`, await snapshot(started[n]));
      note(`${n}/python`, pythonReads(started[n].sessions));
    }
    loads.push(load());
  }
  // Idle with a page open: the page draws the records, then nothing happens.
  const big = started[10000];
  for (const n of sizes.filter((s) => s !== 10000)) await started[n].quit();
  const browser = await chromium.launch(chromiumOptions);

  const page = await browser.newPage({
    viewport: { width: 1440, height: 900 },
  });
  await page.goto(big.url);
  await page.waitForSelector("[data-sidebar] [data-row]", { timeout: 120000 });
  await new Promise((r) => setTimeout(r, 15000)); // start-up work settles
  const cpu0 = cpuSeconds(big.pid);
  const t0 = performance.now();
  await new Promise((r) => setTimeout(r, idleSeconds * 1000));
  const wall = (performance.now() - t0) / 1000;
  idle = {
    core: (cpuSeconds(big.pid) - cpu0) / wall,
    rss: rssMiB(big.pid),
    load: load(),
  };
  await browser.close();
} finally {
  for (const k of Object.values(started)) {
    await k.quit();
    k.home.remove();
  }
}
const f = (n, d = 1) => (Number.isFinite(n) ? n.toFixed(d) : "-");
console.log(
  `load (1, 5, 15 min) at start and after each round: ${loads.join(" | ")}`,
);
console.log(
  `medians of ${rounds} interleaved rounds (${os.cpus().length} cores)\n`,
);
console.log(
  "| records | load_snapshot ms (answer MB) | python3 reading them ms | longest small call meanwhile ms | same call, nothing else asked ms |",
);
console.log("|---|---|---|---|---|");
for (const n of sizes) {
  const k = results[`${n}/korvane`];
  console.log(
    `| ${n} | ${f(median(k.map((r) => r.seconds * 1000)))} (${f(median(k.map((r) => r.bytes / 1e6)), 2)}) | ` +
      `${f(median(results[`${n}/python`]) * 1000)} | ${f(median(k.map((r) => r.longestMs)))} | ` +
      `${f(median(k.map((r) => r.quietMs)))} |`,
  );
}
console.log(
  `\nidle ${idleSeconds} s with 10,000 records and a page open: ${f(idle.core * 100, 2)} % of a core, ` +
    `${f(idle.rss, 0)} MiB resident (load ${idle.load})`,
);
