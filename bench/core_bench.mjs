// Terminal and bridge figures of the real korvane (browser host), each beside its
// anchor measured in the same run:
//   terminal: `yes` at the pseudo-terminal's own limit read by korvane and shown
//             to a page, against bench/pty_reader (a direct C reader);
//   bridge:   requests per second with 64 in flight and the median round trip
//             one at a time, against a minimal Node WebSocket echo server.
// Usage: node bench/core_bench.mjs [build folder]   (after `cmake --build`)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { root, startKorvane } from "../tests/e2e/harness.mjs";
import { bridge, echoServer } from "../tests/e2e/ws.mjs";

const build = path.resolve(process.argv[2] ?? path.join(root, "build"));
const TERMINAL_BYTES = 400 << 20;
const IN_FLIGHT = 64;
const REQUESTS = 100000;
const ONE_AT_A_TIME = 5000;

function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime, in ticks of 1/100 s
}

async function terminal(k) {
  const anchor = JSON.parse(execFileSync(path.join(build, "bench/pty_reader"), [String(TERMINAL_BYTES), "yes"]).toString());
  const page = await bridge(k.port, k.token);
  let bytes = 0;
  let events = 0;
  const done = new Promise((resolve) => {
    page.ws.push = (m) => {
      // Counting only: the page's share of the work is not korvane's.
      if (m.startsWith('{"event":"pty://data"')) {
        events++;
        bytes += m.length - 40;
        if (bytes >= TERMINAL_BYTES) resolve();
      }
    };
  });
  const cpu0 = cpuSeconds(k.proc.pid);
  const t0 = performance.now();
  page.ws.sendText(JSON.stringify({ id: 1, cmd: "pty_open", args: { key: "bench", argv: ["yes"], cwd: k.tmp, cols: 80, rows: 24 } }));
  await done;
  const seconds = (performance.now() - t0) / 1000;
  const cpu = cpuSeconds(k.proc.pid) - cpu0;
  page.close();
  return {
    anchor: { mbps: anchor.bytes / anchor.seconds / 1e6, core: anchor.cpu / anchor.seconds },
    korvane: { mbps: bytes / seconds / 1e6, core: cpu / seconds, eventKiB: bytes / events / 1024 },
  };
}

// Requests per second with `inFlight` outstanding, and the median round trip one at a time.
async function bridgeFigures(port, token) {
  const b = await bridge(port, token ?? "", { window: "main" });
  if (!token) {
    // The echo server answers the login too; drop that one.
    await new Promise((r) => setTimeout(r, 50));
  }
  const call = (i) => b.call("dev_env", { i });
  for (let i = 0; i < 2000; i++) await call(i); // warm up
  let sent = 0;
  const t0 = performance.now();
  await Promise.all(
    Array.from({ length: IN_FLIGHT }, async () => {
      while (sent < REQUESTS) {
        sent++;
        await call(sent);
      }
    }),
  );
  const rps = REQUESTS / ((performance.now() - t0) / 1000);
  const times = [];
  for (let i = 0; i < ONE_AT_A_TIME; i++) {
    const s = performance.now();
    await call(i);
    times.push(performance.now() - s);
  }
  times.sort((a, b) => a - b);
  b.close();
  return { rps, p50us: times[times.length >> 1] * 1000 };
}

const k = await startKorvane();
try {
  const echo = await echoServer();
  const echoFigures = await bridgeFigures(echo.address().port, null);
  echo.close();
  const korvaneFigures = await bridgeFigures(k.port, k.token);
  const t = await terminal(k);
  const f = (n, d = 1) => n.toFixed(d);
  console.log("| measure | anchor | korvane |");
  console.log("|---|---|---|");
  console.log(`| terminal at the pty's limit (\`yes\`) | C reader: ${f(t.anchor.mbps)} MB/s, ${f(t.anchor.core, 2)} core | ${f(t.korvane.mbps)} MB/s, ${f(t.korvane.core, 2)} core, ${f(t.korvane.eventKiB)} KiB events |`);
  console.log(`| bridge, ${IN_FLIGHT} in flight | Node echo server: ${f(echoFigures.rps / 1000)}k req/s | ${f(korvaneFigures.rps / 1000)}k req/s |`);
  console.log(`| bridge p50, one at a time | Node echo server: ${f(echoFigures.p50us, 0)} µs | ${f(korvaneFigures.p50us, 0)} µs |`);
} finally {
  await k.stop();
}
