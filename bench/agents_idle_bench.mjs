// Idle with the real Claude Code: korvane (browser host) with a page open in
// Chromium and ten background sessions of the pinned Claude Code (run offline
// against the Messages API stand-in) that sit idle. Each round measures, one
// after the other:
//   - the anchor: the processor time of one `claude agents --json` (what the
//     agents poll would pay on each of its 15 passes a minute if it ran claude
//     every time);
//   - korvane over IDLE seconds: the processor time of its whole process tree
//     (itself, the children it reaped and those still running), its own share,
//     and how often claude was run (`claude` is the pinned program behind a line
//     of shell that notes each run).
// The table gives medians of the rounds and the load before and after.
// Run: node bench/agents_idle_bench.mjs [build folder] [rounds] [idle seconds]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(here, "../build"));
const rounds = Number(process.argv[3] ?? 5);
const idleSeconds = Number(process.argv[4] ?? 60);
const AGENTS = 10;
process.env.KORVANE_BIN ??= path.join(build, "app/korvane");
const { launchBrowser, startKorvane, until } = await import("../tests/e2e/harness.mjs");
const { claudeBin, prepareClaudeFolder, realClaudeEnv, runClaude, stopClaude } = await import("../tests/e2e/real_claude.mjs");
const { startMessagesApi } = await import("../tests/messages_api/server.mjs");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ticks = Number(execFileSync("getconf", ["CLK_TCK"]).toString());

// utime, stime, cutime, cstime of a process, in seconds.
function times(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return { own: (Number(f[11]) + Number(f[12])) / ticks, reaped: (Number(f[13]) + Number(f[14])) / ticks, ppid: Number(f[1]) };
}

// The processor time of `root`'s whole tree so far, and its own.
function treeCpu(root) {
  const parents = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      parents.set(Number(name), times(Number(name)));
    } catch {
      // ended meanwhile
    }
  }
  let total = 0;
  const walk = (pid) => {
    const t = parents.get(pid);
    if (!t) return;
    total += t.own + t.reaped;
    for (const [child, c] of parents) if (c.ppid === pid) walk(child);
  };
  walk(root);
  return { total, own: parents.get(root)?.own ?? 0 };
}

const api = await startMessagesApi();
const bin = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-claude-runs-"));
const runsLog = path.join(bin, "runs.log");
fs.writeFileSync(path.join(bin, "claude"), `#!/bin/sh\necho "$*" >> '${runsLog}'\nexec '${claudeBin}' "$@"\n`, { mode: 0o755 });
const runs = () => (fs.existsSync(runsLog) ? fs.readFileSync(runsLog, "utf8").split("\n").filter((l) => l.startsWith("agents")).length : 0);
let work;
const k = await startKorvane({
  env: { ...realClaudeEnv(api), KORVANE_HOST: "web", FAKE_SHELL_PATH: `${bin}:/usr/bin:/bin` },
  setup: (claude) => {
    work = path.join(path.dirname(claude), "work");
    fs.mkdirSync(work);
    prepareClaudeFolder(claude, [work]);
  },
});
const claude = (...args) => runClaude(k.claude, api, args, work);
const browser = await launchBrowser();
try {
  for (let i = 0; i < AGENTS; i++) claude("--bg", "-n", `agent ${i}`, `hello ${i}`);
  await until(() => JSON.parse(claude("agents", "--json")).filter((a) => a.status === "idle").length === AGENTS, "ten idle agents", 300000);
  const page = await browser.context.newPage();
  await page.goto(k.url);
  await page.waitForSelector('main[data-root="main"]');
  // Settled: the page has the ten, and the runs their starts caused are over.
  await new Promise((r) => setTimeout(r, 15000));

  // One `claude agents --json` by a shell that reports what its child used.
  const env = { PATH: `${path.dirname(claudeBin)}:/usr/bin:/bin`, HOME: path.join(path.dirname(k.claude), "home"), CLAUDE_CONFIG_DIR: k.claude, ...realClaudeEnv(api) };
  const anchorRun = () => {
    const out = execFileSync("/bin/sh", ["-c", `'${claudeBin}' agents --json >/dev/null; cat /proc/$$/stat`], { env, cwd: work }).toString();
    const f = out.slice(out.lastIndexOf(")") + 2).split(" ");
    return (Number(f[13]) + Number(f[14])) / ticks;
  };

  const loads = [os.loadavg()[0]];
  const anchor = [];
  const total = [];
  const own = [];
  const perMinute = [];
  for (let round = 0; round < rounds; round++) {
    anchor.push(anchorRun());
    // The anchor's own files settle before korvane is measured.
    await new Promise((r) => setTimeout(r, 2000));
    const runs0 = runs();
    const cpu0 = treeCpu(k.proc.pid);
    const t0 = performance.now();
    await new Promise((r) => setTimeout(r, idleSeconds * 1000));
    const seconds = (performance.now() - t0) / 1000;
    const cpu1 = treeCpu(k.proc.pid);
    total.push(((cpu1.total - cpu0.total) / seconds) * 100);
    own.push(((cpu1.own - cpu0.own) / seconds) * 100);
    perMinute.push(((runs() - runs0) / seconds) * 60);
  }
  loads.push(os.loadavg()[0]);
  const f = (x, d = 2) => x.toFixed(d);
  const a = median(anchor);
  console.log("| measure | anchor | korvane |");
  console.log("|---|---|---|");
  console.log(
    `| idle ${idleSeconds} s, a page open, ${AGENTS} idle agents of the real Claude Code listed (medians of ${rounds} rounds, load ${loads.map((l) => f(l)).join(" / ")}) ` +
      `| \`claude agents --json\`: ${f(a)} s CPU a run (at 15 runs a minute: ${f((a * 15 * 100) / 60, 1)} % of a core) ` +
      `| ${f(median(total))} % of a core all told, ${f(median(own))} % own; claude run ${f(median(perMinute), 1)} times a minute |`,
  );
} finally {
  await browser.close();
  stopClaude(k.claude, api);
  // Claude Code's daemon may still be writing its last files as they go.
  await k.stop().catch((e) => console.error(`left ${k.tmp}: ${e.message}`));
  await api.close();
  fs.rmSync(bin, { recursive: true, force: true });
}
