// `transcript_open` as a page waits for it: the call over the real bridge of
// the browser host, timed from its send to the last byte of its answer
// (bench/bridge_call), with the peak resident memory of the korvane process
// during the open and its resident memory after the close. Beside it, in the
// same rounds and on the same file: python3 parsing every line, ccusage's daily
// report and a C line scan (bench/line_scan). All cores, then one core
// (taskset -c 0, korvane's threads included). Rounds are interleaved so a change
// of the machine's load falls on every reader alike; the table gives medians.
//
// Usage: node bench/transcript_open_bench.mjs [build folder] [sizes in MB, e.g. 60,210,800] [rounds]
// Transcripts are generated once into $TMPDIR/korvane-bench-transcripts (never
// into the repository).
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { root, startKorvane } from "../tests/e2e/harness.mjs";
import { cache, transcript } from "./transcript_cache.mjs";

const build = path.resolve(process.argv[2] ?? path.join(root, "build"));
const sizes = (process.argv[3] ?? "60,210,800").split(",").map(Number);
const rounds = Number(process.argv[4] ?? 5);
const CYCLES = 10;
const CWD = "/home/dana/work/atlas";
const PROJECT = CWD.replace(/[^A-Za-z0-9]/g, "-");
const ccusage = path.join(root, "tools/ccusage/node_modules/.bin/ccusage");
const allCores = `0-${os.cpus().length - 1}`;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const load = () =>
  fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const idOf = (mb) => `bench-${mb}mb`;

// A Claude folder holding only this transcript, for ccusage.
function claudeFolderOf(mb, file) {
  const dir = path.join(cache, `claude-${mb}`, "projects", PROJECT);
  const link = path.join(dir, `${idOf(mb)}.jsonl`);
  if (!fs.existsSync(link)) {
    fs.mkdirSync(dir, { recursive: true });
    fs.linkSync(file, link);
  }
  return path.join(cache, `claude-${mb}`);
}

function status(pid, key) {
  const m = new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(
    fs.readFileSync(`/proc/${pid}/status`, "utf8"),
  );
  return m ? Number(m[1]) / 1024 : NaN;
}

// Wall seconds and peak resident MiB of a program, on `cores`.
function timed(cores, argv, env = {}) {
  const out = path.join(os.tmpdir(), `korvane-bench-time-${process.pid}`);
  const r = spawnSync(
    "/usr/bin/time",
    ["-f", "%e %M", "-o", out, "taskset", "-c", cores, ...argv],
    {
      env: { ...process.env, ...env },
      stdio: "ignore",
    },
  );
  if (r.status !== 0) return null;
  const [secs, kib] = fs
    .readFileSync(out, "utf8")
    .trim()
    .split(/\s+/)
    .map(Number);
  fs.rmSync(out, { force: true });
  return { seconds: secs, peakMiB: kib / 1024 };
}

function bridgeCall(k, ...calls) {
  const args = [String(k.port), k.token];
  for (const [cmd, a] of calls) args.push(cmd, JSON.stringify(a));
  return execFileSync(path.join(build, "bench/bridge_call"), args, {
    maxBuffer: 1 << 20,
  })
    .toString()
    .trim()
    .split("\n")
    .map((l) => JSON.parse(l));
}

// One open and close of the transcript: its time to the last byte, the reply's
// size, and the process's peak resident memory during the open (VmHWM, reset
// before) and resident memory after the close.
function korvaneOpen(k, mb) {
  const pid = k.proc.pid;
  fs.writeFileSync(`/proc/${pid}/clear_refs`, "5");
  const before = status(pid, "VmRSS");
  const args = { sessionId: idOf(mb), cwd: CWD };
  const [open] = bridgeCall(
    k,
    ["transcript_open", args],
    ["transcript_close", { sessionId: idOf(mb) }],
  );
  return {
    seconds: open.seconds,
    bytes: open.bytes,
    before,
    peakMiB: status(pid, "VmHWM"),
    after: status(pid, "VmRSS"),
  };
}

const files = Object.fromEntries(sizes.map((mb) => [mb, transcript(mb)]));
const k = await startKorvane({
  env: { KORVANE_HOST: "web" },
  setup: (claude) => {
    const dir = path.join(claude, "projects", PROJECT);
    fs.mkdirSync(dir, { recursive: true });
    for (const mb of sizes)
      fs.linkSync(files[mb], path.join(dir, `${idOf(mb)}.jsonl`));
  },
});
const results = {};
const note = (key, value) => (results[key] ??= []).push(value);
const loads = [load()];
try {
  await new Promise((r) => setTimeout(r, 1500)); // start-up work settles
  const started = status(k.proc.pid, "VmRSS");
  for (let round = 1; round <= rounds; round++) {
    for (const [label, cores] of [
      ["all", allCores],
      ["one", "0"],
    ]) {
      execFileSync("taskset", ["-a", "-p", "-c", cores, String(k.proc.pid)], {
        stdio: "ignore",
      });
      for (const mb of sizes) {
        const file = files[mb];
        note(`${label}/${mb}/korvane`, korvaneOpen(k, mb));
        note(
          `${label}/${mb}/python`,
          timed(cores, [
            "python3",
            "-c",
            "import json,sys\nfor l in open(sys.argv[1],'rb'): json.loads(l)",
            file,
          ]),
        );
        if (fs.existsSync(ccusage)) {
          note(
            `${label}/${mb}/ccusage`,
            timed(cores, [ccusage, "daily", "--json", "--offline"], {
              CLAUDE_CONFIG_DIR: claudeFolderOf(mb, file),
            }),
          );
        }
        note(
          `${label}/${mb}/scan`,
          timed(cores, [path.join(build, "bench/line_scan"), file]),
        );
      }
    }
    loads.push(load());
    console.error(`round ${round} done, load ${load()}`);
  }
  // Ten opens and closes of the middle size: what stays resident afterwards.
  execFileSync("taskset", ["-a", "-p", "-c", allCores, String(k.proc.pid)], {
    stdio: "ignore",
  });
  const mid = sizes[Math.floor(sizes.length / 2)];
  const afterCycles = [];
  for (let i = 0; i < CYCLES; i++) afterCycles.push(korvaneOpen(k, mid).after);
  await new Promise((r) => setTimeout(r, 1000));
  const settled = status(k.proc.pid, "VmRSS");

  const m = (key, field) =>
    median((results[key] ?? []).filter(Boolean).map((r) => r[field]));
  const f = (n, d = 2) => (Number.isFinite(n) ? n.toFixed(d) : "-");
  console.log(
    `load (1, 5, 15 min) at start and after each round: ${loads.join(" | ")}`,
  );
  console.log(
    `medians of ${rounds} interleaved rounds; korvane: transcript_open over the bridge to the answer's last byte\n`,
  );
  console.log(
    "| cores | MB | korvane s | python3 s (x) | ccusage s (x) | C line scan s | reply MB | korvane peak MiB (+ over before) | ccusage peak MiB | after close MiB |",
  );
  console.log("|---|---|---|---|---|---|---|---|---|---|");
  for (const label of ["all", "one"]) {
    for (const mb of sizes) {
      const key = (r) => `${label}/${mb}/${r}`;
      const kv = m(key("korvane"), "seconds");
      const py = m(key("python"), "seconds");
      const cc = m(key("ccusage"), "seconds");
      const peak = m(key("korvane"), "peakMiB");
      const before = m(key("korvane"), "before");
      console.log(
        `| ${label} | ${mb} | ${f(kv, 3)} | ${f(py)} (${f(py / kv, 1)}x) | ${f(cc)} (${f(cc / kv, 1)}x) | ${f(m(key("scan"), "seconds"), 3)} | ` +
          `${f(m(key("korvane"), "bytes") / 1e6, 1)} | ${f(peak, 0)} (+${f(peak - before, 0)}) | ${f(m(key("ccusage"), "peakMiB"), 0)} | ${f(m(key("korvane"), "after"), 0)} |`,
      );
    }
  }
  console.log(
    `\nresident at start ${f(started, 0)} MiB; after each of ${CYCLES} open/close cycles of ${mid} MB: ` +
      `${afterCycles.map((x) => f(x, 0)).join(", ")} MiB; a second later ${f(settled, 0)} MiB`,
  );
} finally {
  await k.stop();
}
