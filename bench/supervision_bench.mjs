// Supervision figures of the real korvane (browser host), side by side in one run:
//   delta latency: 100 session records rewritten at once, from the last write to
//                  korvane://delta received on the bridge socket, p50/p99, beside
//                  the debounce and the bridge's own round trip (its anchor);
//   idle cost:     korvane's CPU (and that of the claude runs it waits for) and
//                  resident memory over KORVANE_BENCH_IDLE_S seconds (default 60)
//                  with 50 live fake agents, beside its memory before they started.
// Usage: node bench/supervision_bench.mjs   (after building korvane; KORVANE_BIN as for the e2e tests)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { root, startKorvane } from "../tests/e2e/harness.mjs";
import { bridge } from "../tests/e2e/ws.mjs";

const fakes = path.join(root, "tests/fakes");
const RECORDS = 100;
const ROUNDS = 60;
const AGENTS = 50;
const IDLE_S = Number(process.env.KORVANE_BENCH_IDLE_S ?? 60);
const DEBOUNCE_MS = 120;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.round(p * (sorted.length - 1))];
};

function procStat(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  // utime stime cutime cstime, in ticks of 1/100 s
  return { self: (Number(f[11]) + Number(f[12])) / 100, children: (Number(f[13]) + Number(f[14])) / 100 };
}

function rssMiB(pid) {
  const line = fs.readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
  return Number(line.split(/\s+/)[1]) / 1024;
}

function writeRecord(folder, i, round) {
  const id = `s${i}`;
  const file = path.join(folder, `${id}.json`);
  const record = { sessionId: id, status: round % 2 ? "working" : "idle", cwd: `/w/p${i}`, updatedAt: 1_700_000_000_000 + round };
  fs.writeFileSync(`${file}.tmp`, JSON.stringify(record));
  fs.renameSync(`${file}.tmp`, file);
}

async function deltaLatency() {
  const k = await startKorvane({
    env: { KORVANE_HOST: "web", SHELL: path.join(fakes, "login-shell"), FAKE_SHELL_PATH: `${fakes}:/usr/bin:/bin` },
    setup: (claude) => {
      const folder = path.join(claude, "korvane/sessions");
      fs.mkdirSync(folder, { recursive: true });
      for (let i = 0; i < RECORDS; i++) writeRecord(folder, i, 0);
    },
  });
  const b = await bridge(k.port, k.token, { window: "main" });
  let onDelta = null;
  const push = b.ws.push.bind(b.ws);
  b.ws.push = (m) => {
    if (onDelta && m.startsWith('{"event":"korvane://delta"')) onDelta(performance.now());
    push(m);
  };
  await sleep(1000);

  const roundTrips = [];
  for (let i = 0; i < 200; i++) {
    const t0 = performance.now();
    await b.call("agent_restarts");
    roundTrips.push(performance.now() - t0);
  }

  const folder = path.join(k.claude, "korvane/sessions");
  const latency = [];
  for (let round = 1; round <= ROUNDS; round++) {
    const arrived = new Promise((resolve) => (onDelta = resolve));
    for (let i = 0; i < RECORDS; i++) writeRecord(folder, i, round);
    const lastWrite = performance.now();
    latency.push((await arrived) - lastWrite);
    onDelta = null;
    await sleep(250);
  }
  b.close();
  await k.stop();
  return { latency, roundTrips };
}

async function idleCost() {
  const k = await startKorvane({
    env: { KORVANE_HOST: "web", SHELL: path.join(fakes, "login-shell"), FAKE_SHELL_PATH: `${fakes}:/usr/bin:/bin` },
  });
  const env = { ...process.env, CLAUDE_CONFIG_DIR: k.claude };
  await sleep(2000);
  const rssBefore = rssMiB(k.proc.pid);
  const work = path.join(k.tmp, "work");
  fs.mkdirSync(work);
  // Each fake agent is a live background job (a sleeping process) with its session record.
  for (let i = 0; i < AGENTS; i++) {
    const out = execFileSync(path.join(fakes, "claude"), ["--bg", "-n", `agent ${i}`], { env, cwd: work }).toString();
    const jobId = /\u00b7 \x1b\[36m([0-9a-f]+)/.exec(out)[1];
    const job = JSON.parse(fs.readFileSync(path.join(k.claude, ".fake/jobs", `${jobId}.json`), "utf8"));
    execFileSync(path.join(fakes, "plugin"), ["session", job.sessionId, "--status", "idle", "--cwd", work, "--updated-at", "1700000000000"], { env });
  }
  // Let the first pass over the new list and the deltas of the records settle.
  await sleep(12000);
  const before = procStat(k.proc.pid);
  const t0 = performance.now();
  await sleep(IDLE_S * 1000);
  const wall = (performance.now() - t0) / 1000;
  const after = procStat(k.proc.pid);
  const rss = rssMiB(k.proc.pid);
  try {
    execFileSync(path.join(fakes, "claude"), ["__cleanup"], { env });
  } catch {}
  await k.stop();
  return {
    wall,
    core: (100 * (after.self - before.self)) / wall,
    claudeRuns: (100 * (after.children - before.children)) / wall,
    rss,
    rssBefore,
  };
}

const { latency, roundTrips } = await deltaLatency();
const idle = await idleCost();
console.log(
  `delta latency over the bridge, ${RECORDS} records per batch, ${latency.length} batches: ` +
    `p50 ${percentile(latency, 0.5).toFixed(1)} ms, p99 ${percentile(latency, 0.99).toFixed(1)} ms ` +
    `| debounce ${DEBOUNCE_MS} ms, target p99 <= ${DEBOUNCE_MS + 10} ms ` +
    `| anchor: bridge round trip p50 ${percentile(roundTrips, 0.5).toFixed(2)} ms, p99 ${percentile(roundTrips, 0.99).toFixed(2)} ms`,
);
console.log(
  `idle, ${AGENTS} live fake agents, ${idle.wall.toFixed(0)} s: korvane CPU ${idle.core.toFixed(3)} % of one core ` +
    `(target < 0.5 %), claude runs ${idle.claudeRuns.toFixed(3)} %; RSS ${idle.rss.toFixed(1)} MiB (target < 80 MiB) ` +
    `| anchor: RSS before the agents ${idle.rssBefore.toFixed(1)} MiB`,
);
