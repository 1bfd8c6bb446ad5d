// Bridge figures of the real korvane (browser host) beside a minimal Node
// WebSocket echo server, measured in the same run by the same driver: requests
// per second with 64 in flight, spread over several clients each on its own
// thread (one Node client alone cannot keep 64 in flight busy), and the median
// round trip one at a time.
// Usage: node bench/bridge_bench.mjs [build folder]   (or through core_bench.mjs)
import { fork } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { bridge, echoServer } from "../tests/e2e/ws.mjs";

export const IN_FLIGHT = 64;
const CLIENTS = 4;
const REQUESTS = 200000;
const ONE_AT_A_TIME = 5000;
const WARM_UP = 2000;

// One client: connects, warms up, waits for the go, then keeps `inFlight` calls
// outstanding until it made `requests`, or makes them one at a time and reports
// each round trip.
async function client({ port, token, inFlight, requests, timed }) {
  const b = await bridge(port, token ?? "", { window: "main" });
  if (!token) await new Promise((r) => setTimeout(r, 50)); // the echo server answers the login too
  const call = (i) => b.call("dev_env", { i });
  for (let i = 0; i < WARM_UP; i++) await call(i);
  parentPort.postMessage({ ready: true });
  await new Promise((r) => parentPort.once("message", r));
  const times = [];
  const t0 = performance.now();
  if (timed) {
    for (let i = 0; i < requests; i++) {
      const s = performance.now();
      await call(i);
      times.push(performance.now() - s);
    }
  } else {
    let sent = 0;
    await Promise.all(
      Array.from({ length: inFlight }, async () => {
        while (sent < requests) {
          sent++;
          await call(sent);
        }
      }),
    );
  }
  const seconds = (performance.now() - t0) / 1000;
  b.close();
  parentPort.postMessage({ seconds, times });
}

async function run(port, token, clients, inFlight, requests, timed) {
  const workers = Array.from(
    { length: clients },
    () => new Worker(fileURLToPath(import.meta.url), { workerData: { port, token, inFlight, requests, timed } }),
  );
  const next = (w) => new Promise((resolve, reject) => (w.once("message", resolve), w.once("error", reject)));
  await Promise.all(workers.map(next));
  const t0 = performance.now();
  const results = Promise.all(workers.map(next));
  for (const w of workers) w.postMessage("go");
  const done = await results;
  const seconds = (performance.now() - t0) / 1000;
  await Promise.all(workers.map((w) => w.terminate()));
  return { seconds, times: done.flatMap((d) => d.times) };
}

export function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime, in ticks of 1/100 s
}

// Requests per second with IN_FLIGHT outstanding over CLIENTS clients, the
// server's processor time a request meanwhile (which the machine's load barely
// changes), and the median round trip one at a time.
export async function bridgeFigures(port, token, serverPid) {
  const cpu0 = cpuSeconds(serverPid);
  const many = await run(port, token, CLIENTS, IN_FLIGHT / CLIENTS, REQUESTS / CLIENTS, false);
  const cpu = cpuSeconds(serverPid) - cpu0;
  const one = await run(port, token, 1, 1, ONE_AT_A_TIME, true);
  const times = one.times.sort((a, b) => a - b);
  return { rps: REQUESTS / many.seconds, cpuUs: (cpu / REQUESTS) * 1e6, p50us: times[times.length >> 1] * 1000 };
}

// The echo server in a process of its own, as korvane is.
async function echoProcess() {
  const child = fork(fileURLToPath(import.meta.url), ["--echo"], { stdio: ["ignore", "ignore", "inherit", "ipc"] });
  const port = await new Promise((resolve) => child.once("message", resolve));
  return { port, pid: child.pid, close: () => child.kill() };
}

export async function bridgeRows(k) {
  const echo = await echoProcess();
  const anchor = await bridgeFigures(echo.port, null, echo.pid);
  echo.close();
  const korvane = await bridgeFigures(k.port, k.token, k.proc.pid);
  const f = (n, d = 1) => n.toFixed(d);
  return [
    `| bridge, ${IN_FLIGHT} in flight (${CLIENTS} clients) | Node echo server: ${f(anchor.rps / 1000)}k req/s, ${f(anchor.cpuUs)} µs CPU a request | ${f(korvane.rps / 1000)}k req/s, ${f(korvane.cpuUs)} µs CPU a request |`,
    `| bridge p50, one at a time | Node echo server: ${f(anchor.p50us, 0)} µs | ${f(korvane.p50us, 0)} µs |`,
  ];
}

if (!isMainThread) {
  await client(workerData);
} else if (process.argv[2] === "--echo") {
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
    for (const row of await bridgeRows(k)) console.log(row);
  } finally {
    await k.stop();
  }
}
