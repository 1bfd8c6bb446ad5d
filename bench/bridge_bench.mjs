// Bridge figures of the real korvane (browser host) beside two minimal WebSocket
// echo servers (Node, and one Boost.Beast thread: bench/beast_echo), measured in
// the same run by the same driver
// (bench/bridge_load, a bare C++ client, so the client's own cost stays out of
// the figures): requests per second with 64 in flight over four connections,
// the server's processor time a request meanwhile, and the median round trip
// one at a time.
// Usage: node bench/bridge_bench.mjs [build folder]   (or through core_bench.mjs)
import { execFileSync, fork, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { echoServer } from "../tests/e2e/ws.mjs";

export const IN_FLIGHT = 64;
const CONNECTIONS = 4;
const CALLS_EACH = 100000;

export function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime, in ticks of 1/100 s
}

// {rps, cpuUs, p50us, p99us} of the server at `port` (token null: no login).
export function bridgeFigures(build, port, token, serverPid) {
  const out = execFileSync(path.join(build, "bench/bridge_load"), [
    String(port),
    token ?? "-",
    String(CONNECTIONS),
    String(IN_FLIGHT / CONNECTIONS),
    String(CALLS_EACH),
    String(serverPid),
  ]);
  return JSON.parse(out.toString());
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

async function anchorFigures(build, start) {
  const echo = await start();
  try {
    return bridgeFigures(build, echo.port, null, echo.pid);
  } finally {
    echo.close();
  }
}

export async function bridgeRows(build, k) {
  const node = await anchorFigures(build, echoProcess);
  const beast = await anchorFigures(build, () => beastProcess(build));
  const korvane = bridgeFigures(build, k.port, k.token, k.proc.pid);
  const f = (n, d = 1) => n.toFixed(d);
  const load = os.loadavg()[0].toFixed(2);
  const flight = (a) => `${f(a.rps / 1000)}k req/s, ${f(a.cpuUs)} µs CPU a request`;
  const single = (a) => `${f(a.p50us, 0)} µs (${f(a.p99us, 0)})`;
  return [
    `| bridge, ${IN_FLIGHT} in flight (${CONNECTIONS} connections), load ${load} | Beast echo: ${flight(beast)}; Node echo: ${flight(node)} | ${flight(korvane)} |`,
    `| bridge one at a time, p50 (p99) | Beast echo: ${single(beast)}; Node echo: ${single(node)} | ${single(korvane)} (${f(korvane.p50us / beast.p50us, 2)}x Beast p50, ${f(korvane.p99us / beast.p99us, 2)}x p99) |`,
  ];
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
