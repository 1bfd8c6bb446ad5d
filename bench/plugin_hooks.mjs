// What the companion plugin adds to each tool call of a Claude Code session, as
// the user waits for it: the real Claude Code (tools/claude-code) runs one turn of
// TOOL_CALLS tool calls against the Messages API stand-in, once with the plugin
// installed and once without, and the time from one model request to the next
// (the call, its hooks and Claude Code's own work) is compared; the plugin must
// add under 20 ms at the 99th percentile. Beside it, in the same run, the cost of
// starting `true` as a process: what each call would cost a hook that is a program.
// Usage: node bench/plugin_hooks.mjs   (after `make build`; KORVANE_BENCH_CALLS, default 200)
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { startMessagesApi } from "../tests/messages_api/server.mjs";
import { root } from "../tests/e2e/harness.mjs";
import { claudeBin, prepareClaudeFolder, realClaudeEnv } from "../tests/e2e/real_claude.mjs";

const CALLS = Number(process.env.KORVANE_BENCH_CALLS ?? 200);
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.round(p * (sorted.length - 1))];
};
const ms = (v) => `${v.toFixed(2)} ms`;

/** One turn of CALLS reads in a fresh Claude folder; the gaps between its model requests (ms). */
async function turnGaps(withPlugin) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-bench-"));
  const claude = path.join(tmp, "claude");
  const work = path.join(tmp, "work");
  fs.mkdirSync(work);
  fs.mkdirSync(path.join(tmp, "home"));
  fs.writeFileSync(path.join(work, "note.txt"), "a line to read\n");
  prepareClaudeFolder(claude, [work]);
  const api = await startMessagesApi();
  const read = { name: "Read", input: { file_path: path.join(work, "note.txt") } };
  api.on("bench the plugin", { tools: [read] });
  for (let i = 1; i < CALLS; i++) api.on("bench the plugin", { after: "Read", tools: [read] });
  api.on("bench the plugin", { after: "Read", text: "Done." });
  const env = {
    PATH: `${path.dirname(claudeBin)}:/usr/bin:/bin`,
    HOME: path.join(tmp, "home"),
    CLAUDE_CONFIG_DIR: claude,
    ...realClaudeEnv(api),
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
  };
  if (withPlugin) {
    const run = (args) => execFileSync(claudeBin, args, { env, cwd: work, stdio: "ignore" });
    run(["plugin", "marketplace", "add", path.join(root, "plugin")]);
    run(["plugin", "install", "korvane@korvane"]);
  }
  const child = spawn(claudeBin, ["-p", "bench the plugin"], { env, cwd: work, stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  await new Promise((resolve) => child.once("exit", resolve));
  await api.close();
  if (!out.includes("Done.")) throw new Error(`the turn did not finish: ${out}`);
  const sessions = path.join(claude, "korvane", "sessions");
  const recorded = fs.existsSync(sessions) && fs.readdirSync(sessions).some((f) => f.endsWith(".json"));
  if (withPlugin !== recorded) throw new Error(`the plugin ${withPlugin ? "did not run" : "ran"} in the run ${withPlugin ? "with" : "without"} it`);
  const times = api.arrivals.filter((_, i) => api.requests[i].tools?.length);
  fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 20, retryDelay: 200 });
  return times.slice(1).map((t, i) => t - times[i]);
}

const without = await turnGaps(false);
const withPlugin = await turnGaps(true);
const trueRuns = Array.from({ length: CALLS }, () => {
  const t = performance.now();
  spawnSync("true");
  return performance.now() - t;
});

const line = (name, gaps) => `${name.padEnd(26)} median ${ms(percentile(gaps, 0.5))}   p99 ${ms(percentile(gaps, 0.99))}`;
console.log(`Tool calls per turn: ${CALLS}; load average ${os.loadavg().map((l) => l.toFixed(2)).join(" ")}, ${os.cpus().length} CPUs`);
console.log(line("call, without the plugin", without));
console.log(line("call, with the plugin", withPlugin));
console.log(
  `${"the plugin's part".padEnd(26)} median ${ms(percentile(withPlugin, 0.5) - percentile(without, 0.5))}   p99 ${ms(percentile(withPlugin, 0.99) - percentile(without, 0.99))}`,
);
console.log(line("anchor: `true` as a process", trueRuns));
