// A soak of korvane under a mixed load, in each host for KORVANE_SOAK_SECONDS
// (default 600): an agent's terminal flooding in the page, a large transcript
// opened and closed every 10 s, 1,000 session records changing, and a page
// coming back every 30 s. It reports the answer times of an ordinary call
// beside the same call on the idle program before the load (the anchor), the
// connections lost, and the program's memory, threads and descriptors at the
// start and at the end (after the load stops and the program settles).
//
// Browser host: the page is Chromium's; the ordinary call is `dev_env` over a
// bridge connection of its own; the transcript goes through a connection of its
// own too; the page reloads every 30 s. Desktop host (Xvfb, a private session
// bus): the ordinary call is the main window's event loop answering the
// window manager's ping (_NET_WM_PING, where commands also run); the page shows
// the agent's conversation (the large transcript), then its terminal, in turn
// every 10 s; a page
// loaded afresh by the host counts as a lost connection (the desktop page
// cannot be reloaded from outside).
//
// Run: node bench/soak.mjs [web|desktop]   (both by default; needs
// build/app/korvane, Chromium, Xvfb and dbus-daemon). Not part of `make test`.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.join(here, "..");
const e2e = path.join(repo, "tests/e2e");
const { korvaneBin, launchBrowser, LINE } = await import(path.join(e2e, "harness.mjs"));
const { makeHome, sessionRecords, writeSessions } = await import(path.join(e2e, "page_fixture.mjs"));
const { bridge } = await import(path.join(e2e, "ws.mjs"));

const SECONDS = Number(process.env.KORVANE_SOAK_SECONDS ?? 600);
const SETTLE_MS = 15000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The agent whose terminal floods; its transcript is the large one.
const AGENT = "s-soak-flood";

function usage(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]);
  return { rssMb: field("VmRSS") / 1024, threads: field("Threads"), fds: fs.readdirSync(`/proc/${pid}/fd`).length };
}

function quantiles(ms) {
  const s = [...ms].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { n: s.length, p50: at(0.5), p99: at(0.99), max: s[s.length - 1], over100: s.filter((v) => v > 100).length };
}

/** The soak's Claude folder: 1,000 records, a flooding agent and a large transcript. */
function makeSoakHome() {
  const home = makeHome();
  const work = path.join(home.tmp, "work");
  const bin = path.join(home.tmp, "bin");
  fs.mkdirSync(work);
  fs.mkdirSync(bin);
  const now = Date.now();
  const records = sessionRecords(999, now);
  records.push({ sessionId: AGENT, cwd: work, project: "work", name: "flood agent", status: "working", startedAt: now, updatedAt: now });
  writeSessions(home.claude, records);
  // The agent's transcript: an answer of about 25 MB.
  const text = "word ".repeat(4000);
  const lines = [JSON.stringify({ type: "user", sessionId: AGENT, cwd: work, uuid: "u-0", timestamp: new Date(now).toISOString(), message: { role: "user", content: "Write it all out." } })];
  for (let i = 0; i < 1250; i++) {
    lines.push(JSON.stringify({ type: "assistant", sessionId: AGENT, cwd: work, uuid: `a-${i}`, timestamp: new Date(now).toISOString(), message: { id: `m${i}`, type: "message", role: "assistant", model: "claude-sonnet-4-5-20250929", content: [{ type: "text", text: `${i} ${text}` }] } }));
  }
  fs.writeFileSync(path.join(home.claude, "projects", work.replace(/\//g, "-"), `${AGENT}.jsonl`), lines.join("\n") + "\n");
  // `claude attach` of the flood agent writes without end; the rest is the fake claude's.
  fs.writeFileSync(
    path.join(bin, "claude"),
    `#!/bin/sh
if [ "$1" = attach ]; then exec python3 -c 'import os
line = b"soak " * 15 + b"\\r\\n"
block = line * 800
while True: os.write(1, block)'; fi
exec "${path.join(repo, "tests/fakes/claude")}" "$@"
`,
    { mode: 0o755 },
  );
  fs.mkdirSync(path.join(home.claude, ".fake"), { recursive: true });
  fs.writeFileSync(
    path.join(home.claude, ".fake/scenario.json"),
    JSON.stringify({ agents: [{ id: "soakjob", sessionId: AGENT, name: "flood agent", kind: "background", cwd: work, startedAt: now, pid: process.pid }] }),
  );
  fs.mkdirSync(home.data, { recursive: true });
  fs.writeFileSync(path.join(home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));
  return { home, records, work, bin };
}

/** Rewrites ten records every 100 ms, round the 1,000. */
function changeRecords(home, records) {
  let at = 0;
  const dir = path.join(home.claude, "korvane", "sessions");
  const timer = setInterval(() => {
    for (let i = 0; i < 10; i++) {
      const r = records[at++ % records.length];
      if (r.sessionId === AGENT) continue;
      r.updatedAt = Date.now();
      r.context = { percent: (r.context?.percent ?? 0) % 99 + 1 };
      const tmp = path.join(dir, `.${r.sessionId}.tmp`);
      fs.writeFileSync(tmp, JSON.stringify(r));
      fs.renameSync(tmp, path.join(dir, `${r.sessionId}.json`));
    }
  }, 100);
  return () => clearInterval(timer);
}

// Every process the soak starts (korvane, Xvfb, the bus) goes when it ends, however it ends.
const started = [];
process.on("exit", () => started.forEach((p) => p.exitCode === null && p.kill("SIGKILL")));

function startKorvane(soak, env) {
  const { home, bin } = soak;
  const proc = spawn(korvaneBin, [], {
    env: {
      PATH: `${bin}:${path.join(repo, "tests/fakes")}:/usr/bin:/bin`,
      HOME: path.join(home.tmp, "home"),
      CLAUDE_CONFIG_DIR: home.claude,
      XDG_DATA_HOME: path.join(home.tmp, "data"),
      XDG_STATE_HOME: path.join(home.tmp, "state"),
      XDG_CACHE_HOME: path.join(home.tmp, "cache"),
      SHELL: path.join(repo, "tests/fakes/login-shell"),
      FAKE_SHELL_PATH: `${bin}:${path.join(repo, "tests/fakes")}:/usr/bin:/bin`,
      KORVANE_WEB_PORT: "0",
      ...env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  started.push(proc);
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
  return { proc, stderr: () => stderr };
}

async function soakWeb() {
  const soak = makeSoakHome();
  const k = startKorvane(soak, { KORVANE_HOST: "web" });
  const line = await new Promise((resolve, reject) => {
    let buf = "";
    k.proc.stdout.on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) resolve(buf.slice(0, buf.indexOf("\n")));
    });
    k.proc.on("exit", (code) => reject(new Error(`korvane exited with ${code}: ${k.stderr()}`)));
  });
  const [, port, token] = LINE.exec(line);
  const url = line.slice("Korvane is running at ".length);

  const probe = await bridge(Number(port), token, { window: "probe" });
  const anchor = [];
  for (let i = 0; i < 50; i++) {
    const t = performance.now();
    await probe.call("dev_env");
    anchor.push(performance.now() - t);
  }

  // The page: Chromium showing the flood agent's terminal.
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1600, height: 1000 });
  // The page counts its own bridge's closes: watching its sockets from here
  // would carry every frame of the flood into this process.
  await page.addInitScript(() => {
    window.__soakCloses = 0;
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener("close", () => window.__soakCloses++);
      }
    };
  });
  let pageDrops = 0;
  const countDrops = async () => (pageDrops += await page.evaluate(() => window.__soakCloses));
  // Picked through the palette: among 1,000 records its row is not drawn until scrolled to.
  const showFlood = async () => {
    await page.waitForSelector("[data-row]", { timeout: 60000 });
    await page.keyboard.press("Control+Shift+KeyK");
    await page.getByPlaceholder("Search windows, agents, prompts, artifacts…").fill("flood agent");
    await page.keyboard.press("Enter");
    await page.waitForSelector("[data-terminal] .xterm-screen", { timeout: 60000 });
  };
  await page.goto(url);
  await showFlood();
  await sleep(5000);
  const start = usage(k.proc.pid);

  const stopRecords = changeRecords(soak.home, soak.records);
  const answers = [];
  // Which slow answers fell while a transcript was being opened (its 25 MB reply in flight).
  const slowAt = [];
  let opensUnderway = 0;
  let probeDrops = 0;
  let transcripts = 0;
  let transcriptDrops = 0;
  let reloads = 0;
  const until = Date.now() + SECONDS * 1000;
  const probing = (async () => {
    while (Date.now() < until) {
      const t = performance.now();
      try {
        await probe.call("dev_env");
        answers.push(performance.now() - t);
        if (performance.now() - t > 100) slowAt.push({ t, during: opensUnderway > 0 });
        probe.events.length = 0; // the records' deltas reach this connection too: none is kept
      } catch {
        probeDrops++;
        break;
      }
      await sleep(200);
    }
  })();
  const opening = (async () => {
    while (Date.now() < until) {
      try {
        const b = await bridge(Number(port), token);
        opensUnderway++;
        const r = await b.call("transcript_open", { sessionId: AGENT, cwd: soak.work }).finally(() => opensUnderway--);
        if (r.ok) transcripts++;
        await sleep(2000);
        await b.call("transcript_close", { sessionId: AGENT });
        b.close();
      } catch {
        transcriptDrops++;
      }
      await sleep(8000);
    }
  })();
  const reloading_ = (async () => {
    while (Date.now() + 30000 < until) {
      await sleep(30000);
      await countDrops();
      await page.reload();
      await showFlood();
      reloads++;
    }
  })();
  await Promise.all([probing, opening, reloading_]);
  await countDrops();
  stopRecords();
  await page.close();
  await browser.close();
  await sleep(SETTLE_MS);
  const end = usage(k.proc.pid);
  probe.close();
  k.proc.kill("SIGTERM");
  await new Promise((r) => k.proc.once("exit", r));
  soak.home.remove();
  return {
    host: "browser",
    anchor: quantiles(anchor),
    answers: quantiles(answers),
    slowDuringOpen: slowAt.filter((x) => x.during).length,
    drops: { probe: probeDrops, page: pageDrops, transcript: transcriptDrops },
    transcripts,
    reloads,
    start,
    end,
  };
}

async function soakDesktop() {
  const soak = makeSoakHome();
  const xvfb = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], { stdio: ["ignore", "pipe", "ignore"] });
  started.push(xvfb);
  const display = await new Promise((resolve) => {
    let buf = "";
    xvfb.stdout.on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) resolve(`:${buf.trim()}`);
    });
  });
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  started.push(bus);
  const address = await new Promise((resolve) => {
    let buf = "";
    bus.stdout.on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) resolve(buf.trim());
    });
  });
  const xwin = (...args) => execFileSync("python3", [path.join(e2e, "xwin.py"), ...args], { env: { ...process.env, DISPLAY: display } }).toString().trim();
  const k = startKorvane(soak, {
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: address,
    KORVANE_SELECT: AGENT,
    KORVANE_PREVIEW_ATTACH: "1",
  });
  let win = "";
  for (let i = 0; i < 600 && !win; i++) {
    await sleep(100);
    win = xwin("find", "Korvane").split(" ")[0];
  }
  if (!win) throw new Error(`no window: ${k.stderr()}`);
  const ping = (seconds) =>
    new Promise((resolve) => {
      const p = spawn("python3", [path.join(e2e, "xwin.py"), "ping", win, String(seconds)], { env: { ...process.env, DISPLAY: display }, stdio: ["ignore", "pipe", "inherit"] });
      let out = "";
      p.stdout.on("data", (d) => (out += d));
      p.on("exit", () => resolve(out.trim().split("\n")));
    });
  await sleep(10000); // the page loads and its terminal attaches
  const anchorLines = await ping(10);
  const start = usage(k.proc.pid);

  const stopRecords = changeRecords(soak.home, soak.records);
  const until = Date.now() + SECONDS * 1000;
  let turns = 0;
  const turning = (async () => {
    // The agent's conversation (its large transcript), then its terminal, by turns.
    while (Date.now() + 10000 < until) {
      await sleep(10000);
      const keys = turns % 2 ? "ctrl+1" : "ctrl+2";
      try {
        xwin("key", win, keys);
      } catch {
        // Found before it was shown, the window may have been one of GTK's helpers: look again.
        win = xwin("find", "Korvane").split(" ")[0];
        xwin("key", win, keys);
      }
      turns++;
    }
  })();
  const [lines] = await Promise.all([ping(SECONDS), turning]);
  stopRecords();
  await sleep(SETTLE_MS);
  const end = usage(k.proc.pid);
  const restarts = (k.stderr().match(/stopped taking events/g) ?? []).length;
  k.proc.kill("SIGTERM");
  await new Promise((r) => k.proc.once("exit", r));
  bus.kill();
  xvfb.kill();
  soak.home.remove();
  const times = (ls) => ls.filter((l) => l && l !== "none").map(Number);
  return {
    host: "desktop",
    anchor: quantiles(times(anchorLines)),
    answers: quantiles(times(lines)),
    unanswered: lines.filter((l) => l === "none").length,
    drops: { page: restarts },
    turns,
    start,
    end,
  };
}

const which = process.argv[2];
const load = os.loadavg().map((l) => l.toFixed(1)).join(" ");
const results = [];
if (!which || which === "web") results.push(await soakWeb());
if (!which || which === "desktop") results.push(await soakDesktop());
console.log(`soak of ${SECONDS} s per host; load average at the end ${os.loadavg().map((l) => l.toFixed(1)).join(" ")} (at the start ${load}), ${os.cpus().length} cores`);
for (const r of results) {
  const pct = (a, b) => `${(((b - a) / a) * 100).toFixed(1)} %`;
  console.log(`\n${r.host} host`);
  console.log(`  answer time, ms: idle (anchor) p50 ${r.anchor.p50.toFixed(1)} p99 ${r.anchor.p99.toFixed(1)}; under load p50 ${r.answers.p50.toFixed(1)} p99 ${r.answers.p99.toFixed(1)} max ${r.answers.max.toFixed(1)}, ${r.answers.over100} of ${r.answers.n} over 100 ms${r.slowDuringOpen !== undefined ? ` (${r.slowDuringOpen} while a transcript opened)` : ""}${r.unanswered !== undefined ? `, ${r.unanswered} unanswered` : ""}`);
  console.log(`  connections lost: ${JSON.stringify(r.drops)}; ${r.transcripts !== undefined ? `${r.transcripts} transcript opens, ${r.reloads} page reloads` : `${r.turns} tab turns`}`);
  console.log(`  RSS ${r.start.rssMb.toFixed(0)} -> ${r.end.rssMb.toFixed(0)} MB (${pct(r.start.rssMb, r.end.rssMb)}), threads ${r.start.threads} -> ${r.end.threads}, descriptors ${r.start.fds} -> ${r.end.fds}`);
}
// A socket of the driver may still hold the loop open: the report is out.
process.exit(0);
