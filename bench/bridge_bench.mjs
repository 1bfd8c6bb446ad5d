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
//   cooled meanwhile).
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

// [{p50us, p99us, cpuUs, switches}] of the servers, one call at a time, the
// servers taking turns every `block` calls.
function singleFigures(build, servers, block) {
  return load(build, ["single", SINGLE_ROUNDS, block, ...servers.flatMap((s) => [s.port, s.token ?? "-", s.pid])]);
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
    return [
      `| bridge, ${IN_FLIGHT} in flight (${CONNECTIONS} connections; medians of ${FLIGHT_ROUNDS} rounds), load ${loadText} | Beast echo: ${flight(b)}; Node echo: ${flight(n)} | ${flight(kv)} (${f(kv.rps / b.rps, 2)}x Beast) |`,
      singleRow(`back to back (turns every ${BLOCK} calls)`, hot),
      singleRow("each call after the other servers' (caches cooled)", cooled),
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
  const k = await startKorvane();
  try {
    console.log("| measure | anchor | korvane |");
    console.log("|---|---|---|");
    for (const row of await bridgeRows(build, k)) console.log(row);
  } finally {
    await k.stop();
  }
}
