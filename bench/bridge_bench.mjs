// Bridge figures of the real korvane (browser host) beside two minimal WebSocket
// echo servers (Node, and one Boost.Beast thread: bench/beast_echo), measured in
// the same run by the same driver (bench/bridge_load, a bare C++ client, so the
// client's own cost stays out of the figures):
// - requests per second with 64 in flight over four connections, and the
//   server's processor time a request meanwhile: medians of rounds in which the
//   three servers take turns;
// - the round trip one call at a time (median and 99th percentile), with each
//   server's processor time and context switches a call: back to back (the
//   servers taking turns every BLOCK calls, so that each meets the same load on
//   the machine), and each call after the other servers' calls (its caches
//   cooled meanwhile); then typical commands back to back (`window_list` and
//   `load_snapshot` of the session records korvane holds), quiet and while a
//   second connection keeps the event loop busy with 64 `floats` calls in
//   flight (a command the loop runs; the echo servers get the same message).
// Usage: node bench/bridge_bench.mjs [build folder]   (or through core_bench.mjs)
import { execFileSync, fork, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { echoServer } from "../tests/e2e/ws.mjs";

export const IN_FLIGHT = 64;
const CONNECTIONS = 4;
const CALLS_EACH = 50000;
const FLIGHT_ROUNDS = 3;
const SINGLE_ROUNDS = 20000;
const BLOCK = 500;
const COMMAND_ROUNDS = 5;
const COMMAND_CALLS = 4000;

export function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime, in ticks of 1/100 s
}

function load(build, args) {
  return JSON.parse(execFileSync(path.join(build, "bench/bridge_load"), args.map(String)).toString());
}

// {rps, cpuUs} of the server (token null: no login).
function flightFigures(build, s) {
  return load(build, ["flight", CONNECTIONS, IN_FLIGHT / CONNECTIONS, CALLS_EACH, s.port, s.token ?? "-", s.pid]);
}

// [{p50us, p99us, cpuUs, switches}] of the servers, one call of `cmd` at a
// time, the servers taking turns every `block` calls.
function singleFigures(build, servers, block, cmd = "dev_env", args = "{}", rounds = SINGLE_ROUNDS) {
  return load(build, ["single", rounds, block, cmd, args, ...servers.flatMap((s) => [s.port, s.token ?? "-", s.pid])]);
}

// Keeps korvane's event loop busy with `floats` calls (run by the loop) until stopped.
function busyLoop(build, k) {
  const child = spawn(
    path.join(build, "bench/bridge_load"),
    ["flight", 1, IN_FLIGHT, 1e9, k.port, k.token, k.proc.pid, "floats", "{}"].map(String),
    { stdio: "ignore" },
  );
  return { stop: () => child.kill() };
}

// The echo server in a process of its own, as korvane is.
async function echoProcess() {
  const child = fork(fileURLToPath(import.meta.url), ["--echo"], { stdio: ["ignore", "ignore", "inherit", "ipc"] });
  const port = await new Promise((resolve) => child.once("message", resolve));
  return { port, pid: child.pid, close: () => child.kill() };
}

// The Beast echo server: it prints its port on its first line.
async function beastProcess(build) {
  const child = spawn(path.join(build, "bench/beast_echo"), { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve) => child.stdout.once("data", (d) => resolve(Number(String(d).trim()))));
  return { port, pid: child.pid, close: () => child.kill() };
}

// `n` session records in the shared folder of `claude`, in place of the fixture's.
export function writeRecords(claude, n) {
  const dir = path.join(claude, "korvane", "sessions");
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const now = Date.now();
  for (let i = 0; i < n; i++) {
    const sessionId = `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`;
    const record = { sessionId, cwd: `/home/dev/p${i}`, name: `agent ${i}`, status: "idle", startedAt: now - i, updatedAt: now - i };
    fs.writeFileSync(path.join(dir, `${sessionId}.json`), JSON.stringify(record));
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export async function bridgeRows(build, k) {
  const node = await echoProcess();
  const beast = await beastProcess(build);
  try {
    const servers = [beast, node, { port: k.port, token: k.token, pid: k.proc.pid }];
    const flights = servers.map(() => []);
    const loads = [os.loadavg()[0]];
    for (let round = 0; round < FLIGHT_ROUNDS; round++) {
      // A different server starts each round.
      for (let i = 0; i < servers.length; i++) {
        const at = (i + round) % servers.length;
        flights[at].push(flightFigures(build, servers[at]));
      }
    }
    loads.push(os.loadavg()[0]);
    const hot = singleFigures(build, servers, BLOCK);
    const cooled = singleFigures(build, servers, 1);
    loads.push(os.loadavg()[0]);
    // Typical commands: medians of COMMAND_ROUNDS runs, the commands interleaved.
    const typical = { window_list: [], load_snapshot: [], busy_snapshot: [], busy_window_list: [] };
    for (let round = 0; round < COMMAND_ROUNDS; round++) {
      typical.window_list.push(singleFigures(build, servers, BLOCK, "window_list", "{}", COMMAND_CALLS));
      typical.load_snapshot.push(singleFigures(build, servers, BLOCK, "load_snapshot", "{}", COMMAND_CALLS));
      const busy = busyLoop(build, k);
      try {
        typical.busy_snapshot.push(singleFigures(build, servers, BLOCK, "load_snapshot", "{}", COMMAND_CALLS));
        typical.busy_window_list.push(singleFigures(build, servers, BLOCK, "window_list", "{}", COMMAND_CALLS));
      } finally {
        busy.stop();
      }
    }
    loads.push(os.loadavg()[0]);
    // Per server, the median of each figure over the rounds.
    const medianOf = (runs) =>
      runs[0].map((_, at) => Object.fromEntries(Object.keys(runs[0][at]).map((key) => [key, median(runs.map((r) => r[at][key]))])));
    const [b, n, kv] = flights.map((rounds) => ({
      rps: median(rounds.map((r) => r.rps)),
      cpuUs: median(rounds.map((r) => r.cpuUs)),
    }));
    const f = (x, d = 1) => x.toFixed(d);
    const loadText = loads.map((l) => f(l, 2)).join(" / ");
    const flight = (a) => `${f(a.rps / 1000)}k req/s, ${f(a.cpuUs)} µs CPU a request`;
    const one = (a) => `${f(a.p50us, 0)} µs (${f(a.p99us, 0)}), ${f(a.cpuUs)} µs CPU, ${f(a.switches, 2)} switches a call`;
    const singleRow = (what, [sb, sn, sk]) =>
      `| bridge one at a time, ${what}, p50 (p99) | Beast echo: ${one(sb)}; Node echo: ${one(sn)} | ${one(sk)} (${f(sk.p50us / sb.p50us, 2)}x Beast p50, ${f(sk.p99us / sb.p99us, 2)}x p99) |`;
    const records = fs.readdirSync(path.join(k.claude, "korvane", "sessions")).filter((n) => n.endsWith(".json")).length;
    const commandRow = (what, runs) => singleRow(`${what}, medians of ${COMMAND_ROUNDS} runs of ${COMMAND_CALLS}`, medianOf(runs));
    return [
      `| bridge, ${IN_FLIGHT} in flight (${CONNECTIONS} connections; medians of ${FLIGHT_ROUNDS} rounds), load ${loadText} | Beast echo: ${flight(b)}; Node echo: ${flight(n)} | ${flight(kv)} (${f(kv.rps / b.rps, 2)}x Beast) |`,
      singleRow(`back to back (turns every ${BLOCK} calls)`, hot),
      singleRow("each call after the other servers' (caches cooled)", cooled),
      commandRow("`window_list` back to back", typical.window_list),
      commandRow(`\`load_snapshot\` of ${records} records back to back`, typical.load_snapshot),
      commandRow(`\`load_snapshot\` of ${records} records, the loop busy with ${IN_FLIGHT} \`floats\` in flight`, typical.busy_snapshot),
      commandRow(`\`window_list\`, the loop busy with ${IN_FLIGHT} \`floats\` in flight`, typical.busy_window_list),
      `| (load over the run) | ${loadText} | |`,
    ];
  } finally {
    node.close();
    beast.close();
  }
}

if (process.argv[2] === "--echo") {
  const server = await echoServer();
  process.send(server.address().port);
} else if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const build = path.resolve(process.argv[2] ?? "build");
  process.env.KORVANE_BIN ??= path.join(build, "app/korvane");
  const { startKorvane } = await import("../tests/e2e/harness.mjs");
  // Ten session records, as a small day's work.
  const k = await startKorvane({ setup: (claude) => writeRecords(claude, 10) });
  try {
    console.log("| measure | anchor | korvane |");
    console.log("|---|---|---|");
    for (const row of await bridgeRows(build, k)) console.log(row);
  } finally {
    await k.stop();
  }
}
