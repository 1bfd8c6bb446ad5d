// Terminal output flooding into the agent pane's xterm.js terminal, in MB/s,
// beside two anchors measured in the same run and the same Chromium:
//   direct pty:  bench/pty_reader reading the same program's output straight
//                from a pseudo-terminal (the plainest reader there is);
//   xterm alone: a bare xterm.js terminal of the pane's size and options,
//                written the same bytes from memory, to its last write's
//                callback (the emulator's own floor: parsing and drawing);
// and, for diagnosis, the same output through the bridge into the page with no
// emulator, beside the same events sent by the plainest WebSocket server (a
// few lines of Node here) into a tab of the same Chromium: the browser's own
// rate of taking such messages; and that server's events written into a bare
// terminal in that tab: the browser's socket and the emulator sharing one
// thread with nothing of Korvane's, the most the pane can reach in one page;
// and the same bytes as a streamed HTTP response into that terminal: what
// another transport than WebSocket messages would give.
//
// The page takes terminal output over its output stream (a streamed response
// the core offers on the socket); the report says whether the pane's did.
// The terminal run is the page's own: an agent pane attaches to an agent whose
// `claude attach` floods its terminal when told to, then asks for the cursor
// position and ends once the page's terminal has answered, so the time covers
// every byte arriving and parsed by xterm.js. The reported cursor column checks
// that no byte was lost on the way. Rounds interleave the measures; the
// figures are their medians.
// Run: node bench/terminal_throughput.mjs [rounds=5] [MiB=32]
//   (needs build/app/korvane or KORVANE_BIN, build/bench/pty_reader, Chromium).
// KORVANE_BENCH_PROFILE=dir writes CPU profiles of the page's first round: the
// flood into the pane, into the bare terminal and into the page alone.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.join(here, "..");
const e2e = path.join(repo, "tests/e2e");
const { launchBrowser } = await import(path.join(e2e, "harness.mjs"));
const { makeHome, startOn, writeSessions } = await import(path.join(e2e, "page_fixture.mjs"));

const ROUNDS = Number(process.argv[2] ?? 5);
const BYTES = Number(process.argv[3] ?? 32) * 1024 * 1024;
// The page refits a new run's terminal and nudges its size 1.2 s and 5.2 s after
// it starts, asking the program for a redraw; the flood starts after that.
const SETTLE_MS = 6500;
const flood = path.join(here, "pty_flood.py");
const reader = path.join(repo, "build/bench/pty_reader");
const profileDir = process.env.KORVANE_BENCH_PROFILE;
const xtermDir = path.join(repo, "ui/node_modules/@xterm");

// The anchor: the same program's output read straight from a pseudo-terminal.
const direct = () => {
  const r = JSON.parse(execFileSync(reader, [String(BYTES), "python3", flood, String(BYTES)]).toString());
  if (r.bytes !== BYTES) throw new Error(`the direct reader got ${r.bytes} of ${BYTES} bytes`);
  return { n: r.bytes, ms: r.seconds * 1000 };
};

const home = makeHome();
const work = path.join(home.tmp, "work");
const bin = path.join(home.tmp, "bin");
fs.mkdirSync(work);
fs.mkdirSync(bin);
const replyFile = path.join(home.tmp, "reply");
// `claude attach` floods; everything else is the fake claude's.
fs.writeFileSync(
  path.join(bin, "claude"),
  `#!/bin/sh
if [ "$1" = attach ]; then exec python3 "${flood}" ${BYTES} "${replyFile}"; fi
exec "${path.join(repo, "tests/fakes/claude")}" "$@"
`,
  { mode: 0o755 },
);
const now = Date.now();
const agent = "s-bench";
writeSessions(home.claude, [
  { sessionId: agent, cwd: work, project: "work", name: "bench agent", status: "idle", startedAt: now, updatedAt: now },
]);
fs.mkdirSync(path.join(home.claude, ".fake"), { recursive: true });
fs.writeFileSync(
  path.join(home.claude, ".fake/scenario.json"),
  JSON.stringify({
    agents: [
      {
        id: "benchjob",
        sessionId: agent,
        name: "bench agent",
        kind: "background",
        cwd: work,
        startedAt: now,
        pid: process.pid,
      },
    ],
  }),
);
fs.mkdirSync(home.data, { recursive: true });
fs.writeFileSync(path.join(home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));
const korvane = await startOn(home, {
  PATH: `${bin}:${process.env.PATH}`,
  SHELL: path.join(repo, "tests/fakes/login-shell"),
  FAKE_SHELL_PATH: `${bin}:${path.join(repo, "tests/fakes")}:/usr/bin:/bin`,
});

const browser = await launchBrowser();
const page = await browser.context.newPage();
let streamsOpened = 0;
page.on("request", (r) => r.url().includes("/bridge/stream") && streamsOpened++);
await page.setViewportSize({ width: 1600, height: 1000 });
await page.goto(korvane.url);
await page.waitForFunction(() => !!window.__KORVANE__);

let profiling = !!profileDir;
const profiled = async (name, body) => {
  if (!profiling) return body();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.start");
  const result = await body();
  const { profile } = await cdp.send("Profiler.stop");
  await cdp.detach();
  fs.mkdirSync(profileDir, { recursive: true });
  fs.writeFileSync(path.join(profileDir, `${name}.cpuprofile`), JSON.stringify(profile));
  return result;
};

// A terminal's output counted as it reaches the page, from its first byte to
// its end; with `argv` the terminal is opened here, with no emulator.
const count = (key, argv) =>
  page.evaluate(
    ({ key, argv }) =>
      new Promise((resolve, reject) => {
        let n = 0;
        let t0 = 0;
        const stopData = window.__KORVANE__.listen("pty://data", (p) => {
          if (p.key !== key) return;
          if (!t0) t0 = performance.now();
          n += p.data.length;
        });
        const stopExit = window.__KORVANE__.listen("pty://exit", (p) => {
          if (p.key !== key) return;
          stopData();
          stopExit();
          resolve({ n, ms: performance.now() - t0 });
        });
        if (argv) window.__KORVANE__.invoke("pty_open", { key, argv, cwd: "/", cols: 200, rows: 50 }).catch(reject);
        setTimeout(() => reject("timed out"), 300_000);
      }),
    { key, argv },
  );

// The plainest WebSocket server: it sends the bytes as the core's events of the
// same size to whoever connects, and serves the empty page that connects.
// At /stream it sends the same bytes as one streamed HTTP response instead.
const socketServer = http.createServer((req, res) => {
  if (req.url !== "/stream") return res.end("<!doctype html><title>socket</title>");
  const piece = Buffer.alloc(65536, "x");
  let left = BYTES;
  const pump = () => {
    while (left > 0) {
      const n = Math.min(left, piece.length);
      left -= n;
      if (!res.write(n === piece.length ? piece : piece.subarray(0, n))) return res.once("drain", pump);
    }
    res.end();
  };
  pump();
});
socketServer.on("upgrade", (req, sock) => {
  const accept = crypto
    .createHash("sha1")
    .update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
    .digest("base64");
  sock.write(
    `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`,
  );
  const frame = (data) => {
    const body = Buffer.from(`{"event":"pty://data","payload":{"key":"socket","data":"${data}"}}`);
    // A whole text message, its length in the fewest bytes (as browsers demand).
    const head = Buffer.alloc(body.length < 65536 ? 4 : 10);
    head[0] = 0x81;
    head[1] = body.length < 65536 ? 126 : 127;
    if (body.length < 65536) head.writeUInt16BE(body.length, 2);
    else head.writeBigUInt64BE(BigInt(body.length), 2);
    return Buffer.concat([head, body]);
  };
  const piece = 65536 - 3;
  const full = frame("x".repeat(piece));
  let left = BYTES;
  const pump = () => {
    while (left > 0) {
      const n = Math.min(left, piece);
      left -= n;
      if (!sock.write(n === piece ? full : frame("x".repeat(n)))) return sock.once("drain", pump);
    }
  };
  sock.on("error", () => {});
  sock.on("data", () => {});
  pump();
});
await new Promise((r) => socketServer.listen(0, "127.0.0.1", r));
const socketPage = await browser.context.newPage();
await socketPage.goto(`http://127.0.0.1:${socketServer.address().port}/`);
// With `pane` (its geometry), each event is written into a bare terminal of
// that size in the tab (see bareTerminal below), and the time runs to its parse.
const intoSocket = async (pane = null) => {
  await socketPage.bringToFront();
  await socketPage.mouse.move(1, 1);
  const r = await socketPage.evaluate(
    ({ bytes, geometry, font }) =>
      new Promise((resolve, reject) => {
        const bare = geometry && window.bareTerminal(geometry, font);
        const ws = new WebSocket(`ws://${location.host}/`);
        ws.onclose = () => reject(new Error("the plain WebSocket closed early"));
        let n = 0;
        let t0 = 0;
        const done = () => {
          const ms = performance.now() - t0;
          bare?.remove();
          resolve({ n, ms });
        };
        ws.onmessage = (ev) => {
          if (!t0) t0 = performance.now();
          const data = JSON.parse(ev.data).payload.data;
          n += data.length;
          if (n < bytes) return bare?.term.write(data);
          ws.onclose = null;
          ws.close();
          if (bare) bare.term.write(data, done);
          else done();
        };
      }),
    { bytes: BYTES, geometry: pane, font: paneFont },
  );
  await page.bringToFront();
  return r;
};

let pageRuns = 0;
const intoPage = () => count(`bench-page-${pageRuns++}`, ["python3", flood, String(BYTES)]);

// The agent pane's terminal, from the first byte to the answer of its end. The
// first round opens the pane; later ones reattach it.
let geometry = null;
const intoTerminal = async (key, first) => {
  fs.rmSync(replyFile, { force: true });
  const done = count(key, null);
  if (first) await page.click(`[data-row="${key}"]`);
  else await page.click(`[data-terminal="${key}"] button:has-text("Reattach")`);
  await page.waitForSelector(`[data-terminal="${key}"] .xterm`);
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  await page.mouse.move(1, 1);
  const r = await profiled("terminal", async () => {
    await page.evaluate((key) => window.__KORVANE__.invoke("pty_write", { key, data: "go\r" }), key);
    return done;
  });
  const [pos, cols] = fs.readFileSync(replyFile, "utf8").trim().split(" ");
  const col = Number(pos.split(";")[1]);
  // After the last letter, or at the last column with the wrap still to come.
  const expected = BYTES % Number(cols) ? (BYTES % Number(cols)) + 1 : Number(cols);
  const sent = BYTES + "\x1b[6n".length;
  if (r.n !== sent || col !== expected)
    throw new Error(`lost output: ${r.n} of ${sent} bytes, cursor column ${col} not ${expected}`);
  geometry ??= await page.evaluate((key) => {
    const view = document.querySelector(`[data-terminal="${key}"]`);
    const box = view.querySelector(".xterm").getBoundingClientRect();
    return {
      box: { left: box.left, top: box.top, width: box.width, height: box.height },
      rows: view.querySelectorAll(".xterm-rows > div").length,
      renderer: view.querySelector(".xterm canvas") ? "WebGL" : "DOM",
    };
  }, key);
  geometry.cols = Number(cols);
  return r;
};

// The floor: a bare xterm.js terminal with the pane's options, size and place
// in the same page (the mouse off it, as it is off the pane's: xterm.js works
// more on scrolling while it is not hovered), written the same letters from
// memory in the pieces the core sends.
const xtermCode = ["xterm/lib/xterm.js", "addon-unicode11/lib/addon-unicode11.js"].map((f) =>
  fs.readFileSync(path.join(xtermDir, f), "utf8"),
);
// Defines `bareTerminal(geometry, fontFamily)` in a page: a terminal with the
// pane's options at the pane's place, and the function that removes it.
const installBareTerminal = async (p) => {
  for (const code of xtermCode) await p.evaluate(code);
  await p.evaluate(() => {
    window.bareTerminal = ({ cols, rows, box }, fontFamily) => {
      const el = document.createElement("div");
      const px = (n) => `${n}px`;
      Object.assign(el.style, {
        position: "fixed",
        left: px(box.left),
        top: px(box.top),
        width: px(box.width),
        height: px(box.height),
        zIndex: "1000",
      });
      document.body.append(el);
      const term = new window.Terminal({
        cols,
        rows,
        fontFamily,
        fontSize: 12.5,
        lineHeight: 1.25,
        cursorBlink: true,
        cursorStyle: "bar",
        allowTransparency: true,
        scrollback: 8000,
        allowProposedApi: true,
      });
      term.loadAddon(new window.Unicode11Addon.Unicode11Addon());
      term.unicode.activeVersion = "11";
      term.open(el);
      return {
        term,
        remove: () => {
          term.dispose();
          el.remove();
        },
      };
    };
  });
};
await installBareTerminal(page);
const paneFont = await page.evaluate(() =>
  getComputedStyle(document.documentElement).getPropertyValue("--font-mono").trim(),
);
const alone = async () => {
  await page.mouse.move(1, 1);
  return profiled("xterm-alone", () =>
    page.evaluate(
      ({ bytes, geometry, font }) =>
        new Promise((resolve) => {
          const { term, remove } = window.bareTerminal(geometry, font);
          const piece = "x".repeat(65536 - 3);
          const t0 = performance.now();
          for (let left = bytes; left > 0; left -= piece.length) {
            const data = left > piece.length ? piece : piece.slice(0, left);
            term.write(data, left > piece.length ? undefined : () => {
              const ms = performance.now() - t0;
              remove();
              resolve({ n: bytes, ms });
            });
          }
        }),
      { bytes: BYTES, geometry, font: paneFont },
    ),
  );
};

// The same bytes as a streamed HTTP response read into the bare terminal in the
// plain server's tab: the browser's other way of taking a stream, with no
// message framing and no text decoding before the emulator.
const streamIntoXterm = async () => {
  await socketPage.bringToFront();
  await socketPage.mouse.move(1, 1);
  const r = await socketPage.evaluate(
    async ({ geometry, font }) => {
      const { term, remove } = window.bareTerminal(geometry, font);
      const reader = (await fetch("/stream")).body.getReader();
      let n = 0;
      let t0 = 0;
      for (let next = await reader.read(); !next.done; next = await reader.read()) {
        t0 ||= performance.now();
        n += next.value.length;
        term.write(next.value);
      }
      await new Promise((resolve) => term.write("", resolve));
      const ms = performance.now() - t0;
      remove();
      return { n, ms };
    },
    { geometry, font: paneFont },
  );
  await page.bringToFront();
  return r;
};

// The plainest page with the same terminal, fed by the plain WebSocket server
// (intoSocket with the pane's geometry): the browser's socket and the emulator
// on one thread, with nothing of Korvane's. What the agent pane can reach,
// short of moving one of the two off the page's thread.
await installBareTerminal(socketPage);

const runs = { direct: [], alone: [], terminal: [], page: [], socket: [], socketXterm: [], stream: [] };
for (let round = 0; round < ROUNDS; round++) {
  runs.direct.push(direct());
  runs.terminal.push(await intoTerminal(agent, round === 0));
  runs.alone.push(await alone());
  runs.page.push(await profiled("page", intoPage));
  runs.socket.push(await intoSocket());
  runs.socketXterm.push(await intoSocket(geometry));
  runs.stream.push(await streamIntoXterm());
  profiling = false;
}
const renderer = geometry.renderer;
await browser.close();
socketServer.close();
await korvane.quit();
home.remove();

const rate = (r) => r.n / (r.ms / 1000) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const mbps = Object.fromEntries(Object.entries(runs).map(([k, rs]) => [k, median(rs.map(rate))]));
const line = (label, k) =>
  console.log(
    `  ${label.padEnd(36)} ${mbps[k].toFixed(1).padStart(6)} MB/s   ratio ${(mbps[k] / mbps.direct).toFixed(2)}` +
      `   (rounds: ${runs[k].map((r) => rate(r).toFixed(1)).join(", ")})`,
  );
console.log(
  `terminal flood: ${(BYTES / 1e6).toFixed(1)} MB, ${ROUNDS} rounds, ${geometry.cols}x${geometry.rows}, ` +
    `load ${os.loadavg().map((l) => l.toFixed(1)).join(" ")} on ${os.cpus().length} cores`,
);
line("direct pty read (anchor)", "direct");
line(`xterm.js alone (${renderer} renderer)`, "alone");
line(`agent pane (${streamsOpened ? "output stream" : "socket events"})`, "terminal");
line("into the page, no emulator", "page");
line("plain WebSocket server (Node)", "socket");
line("the same into xterm.js, one page", "socketXterm");
line("as a streamed HTTP response, xterm.js", "stream");
console.log(`  agent pane / xterm.js alone: ${(mbps.terminal / mbps.alone).toFixed(2)}`);
console.log(`  agent pane / plain WebSocket into xterm.js: ${(mbps.terminal / mbps.socketXterm).toFixed(2)}`);
