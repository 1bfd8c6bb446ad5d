// Terminal and bridge figures of the real korvane (browser host), each beside its
// anchor measured in the same run:
//   terminal: `yes` at the pseudo-terminal's own limit read by korvane and shown
//             to a page, against bench/pty_reader (a direct C reader);
//   bridge:   requests per second with 64 in flight and the median round trip
//             one at a time, against a minimal Node WebSocket echo server, both
//             driven by bench/bridge_load (bench/bridge_bench.mjs, which also
//             runs alone).
// Usage: node bench/core_bench.mjs [build folder]   (after `cmake --build`)
import { execFileSync } from "node:child_process";
import os from "node:os";
import path from "node:path";
import { root, startKorvane } from "../tests/e2e/harness.mjs";
import { bridge } from "../tests/e2e/ws.mjs";
import { bridgeRows, cpuSeconds } from "./bridge_bench.mjs";

const build = path.resolve(process.argv[2] ?? path.join(root, "build"));
const TERMINAL_BYTES = 400 << 20;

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
    load: os.loadavg()[0].toFixed(2),
    anchor: { mbps: anchor.bytes / anchor.seconds / 1e6, core: anchor.cpu / anchor.seconds },
    korvane: { mbps: bytes / seconds / 1e6, core: cpu / seconds, eventKiB: bytes / events / 1024 },
  };
}

const k = await startKorvane();
try {
  const bridgeTable = await bridgeRows(build, k);
  const t = await terminal(k);
  const f = (n, d = 1) => n.toFixed(d);
  console.log("| measure | anchor | korvane |");
  console.log("|---|---|---|");
  console.log(`| terminal at the pty's limit (\`yes\`), load ${t.load} | C reader: ${f(t.anchor.mbps)} MB/s, ${f(t.anchor.core, 2)} core | ${f(t.korvane.mbps)} MB/s, ${f(t.korvane.core, 2)} core, ${f(t.korvane.eventKiB)} KiB events |`);
  for (const row of bridgeTable) console.log(row);
} finally {
  await k.stop();
}
