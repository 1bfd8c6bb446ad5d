// Starts korvane's browser host on a copy of the fixture Claude folder and drives
// Debian's Chromium against it (never a downloaded browser).
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const korvaneBin = process.env.KORVANE_BIN ?? path.join(root, "build/app/korvane");
export const LINE = /^Korvane is running at http:\/\/127\.0\.0\.1:(\d+)\/#token=([0-9a-f]{64})$/;

/**
 * The program as another user can start it: the build's own when `uid` reaches it,
 * else a copy in a folder everyone can enter (a checkout inside a private folder,
 * such as a 0700 home, is closed to other users). One copy per test process.
 */
let reachableCopy;
function programFor(uid) {
  if (uid === undefined) return korvaneBin;
  if (spawnSync("/usr/bin/test", ["-x", korvaneBin], { uid, gid: uid }).status === 0) return korvaneBin;
  if (!reachableCopy) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-bin-"));
    fs.chmodSync(dir, 0o755);
    reachableCopy = path.join(dir, "korvane");
    fs.copyFileSync(korvaneBin, reachableCopy);
    fs.chmodSync(reachableCopy, 0o755);
    process.on("exit", () => fs.rmSync(dir, { recursive: true, force: true }));
  }
  return reachableCopy;
}

/**
 * Runs korvane with a fresh home and Claude folder; resolves once it printed its line.
 * `setup` may add to the Claude folder before korvane starts; with `uid` (the
 * runner being root) korvane runs as that user, owning its folders.
 */
export async function startKorvane({ env = {}, display = false, setup, uid } = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-e2e-"));
  const claude = path.join(tmp, "claude");
  fs.cpSync(path.join(root, "tests/fixtures/claude-home"), claude, { recursive: true });
  setup?.(claude);
  fs.mkdirSync(path.join(tmp, "home"));
  const childEnv = { PATH: process.env.PATH ?? "/usr/bin:/bin", ...folderEnv(tmp), KORVANE_WEB_PORT: "0", ...env };
  if (!display) {
    delete childEnv.DISPLAY;
    delete childEnv.WAYLAND_DISPLAY;
  }
  if (uid !== undefined) chownTree(tmp, uid);
  const k = await spawnKorvane(programFor(uid), childEnv, uid !== undefined ? { uid, gid: uid } : {});
  return {
    ...k,
    tmp,
    claude,
    async stop() {
      await this.quit();
      fs.rmSync(tmp, { recursive: true, force: true });
    },
  };
}

/**
 * The folders korvane keeps under `tmp`: its home, the Claude folder `tmp/claude`,
 * and its data, state and cache; with a plain shell.
 */
export function folderEnv(tmp) {
  return {
    HOME: path.join(tmp, "home"),
    CLAUDE_CONFIG_DIR: path.join(tmp, "claude"),
    XDG_DATA_HOME: path.join(tmp, "data"),
    XDG_STATE_HOME: path.join(tmp, "state"),
    XDG_CACHE_HOME: path.join(tmp, "cache"),
    SHELL: "/bin/sh",
  };
}

/**
 * Starts `program` (korvane) under `env`; resolves once it printed its start line,
 * with the process, the lines it printed (more come in as it prints them), the
 * address and token of that line, and its error output so far.
 */
export async function spawnKorvane(program, env, options = {}) {
  const proc = spawn(program, [], { env, stdio: ["ignore", "pipe", "pipe"], ...options });
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
  const lines = [];
  const first = await new Promise((resolve, reject) => {
    let buf = "";
    const timer = setTimeout(() => reject(new Error(`no start line; stderr: ${stderr}`)), HANG);
    proc.stdout.on("data", (d) => {
      buf += d;
      let nl;
      while ((nl = buf.indexOf("\n")) >= 0) {
        lines.push(buf.slice(0, nl));
        buf = buf.slice(nl + 1);
        if (lines.length === 1) {
          clearTimeout(timer);
          resolve(lines[0]);
        }
      }
    });
    proc.on("exit", (code) => reject(new Error(`korvane exited with ${code}; stderr: ${stderr}`)));
  });
  const m = LINE.exec(first);
  if (!m) throw new Error(`unexpected start line: ${first}`);
  const port = Number(m[1]);
  return {
    proc,
    line: first,
    lines,
    port,
    token: m[2],
    origin: `http://127.0.0.1:${port}`,
    url: first.slice("Korvane is running at ".length),
    stderr: () => stderr,
    /** Ends korvane as the desktop asks an application to (SIGTERM); resolves with its exit code. */
    async quit() {
      return await terminate(proc);
    },
  };
}

/** Resolves once `proc` has ended: with its exit code, or the name of the signal that ended it. */
export function ended(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve(proc.exitCode ?? proc.signalCode);
  return new Promise((r) => proc.once("exit", (code, signal) => r(code ?? signal)));
}

/** Ends `proc` as the desktop asks an application to (SIGTERM); resolves as ended() does. */
export async function terminate(proc) {
  const done = ended(proc);
  if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGTERM");
  return await done;
}

/** Gives `dir` and everything under it to the user `uid` (and the group of that number). */
export function chownTree(dir, uid) {
  fs.chownSync(dir, uid, uid);
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) chownTree(p, uid);
    else fs.lchownSync(p, uid, uid);
  }
}

/**
 * How long any wait of a test may last before it counts as a hang. Tests wait for
 * events, never for a time: this bound only ends a run that would never finish,
 * so it allows a slow, loaded machine many times over.
 */
export const HANG = 180_000;

/** How the tests and benches start Debian's Chromium: headless, fetching nothing on its own. */
export const chromiumOptions = {
  executablePath: process.env.KORVANE_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: [
    "--headless=new",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
};

/** Chromium with a fresh profile; every request that is not to the loopback host fails. */
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-chromium-"));
  const context = await chromium.launchPersistentContext(profile, chromiumOptions);
  context.setDefaultTimeout(HANG);
  const outside = [];
  await context.route("**/*", (route) => {
    const u = new URL(route.request().url());
    if (u.hostname === "127.0.0.1" || u.hostname === "localhost") return route.continue();
    outside.push(u.href);
    return route.abort();
  });
  return {
    context,
    outside,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A new tab of `browser` on `korvane`'s page, once `ready` shows; `init`
 * runs on the tab before it loads (to listen from the first frame). The page's
 * uncaught errors are logged, so a failed wait shows what broke.
 */
export async function openPage({ korvane, browser }, { viewport, init, ready = 'main[data-root="main"]' } = {}) {
  const page = await browser.context.newPage();
  page.on("pageerror", (e) => console.error("page error:", e.message));
  if (viewport) await page.setViewportSize(viewport);
  await init?.(page);
  await page.goto(korvane.url);
  await page.waitForSelector(ready);
  return page;
}

/** korvane's browser host with Chromium showing its main page, as the page drives the core. */
export async function openMainPage() {
  const k = await startKorvane({ env: { KORVANE_HOST: "web" } });
  const browser = await launchBrowser();
  const page = await openPage({ korvane: k, browser });
  return {
    k,
    page,
    async close() {
      await browser.close();
      await k.stop();
    },
  };
}

/** A daemon that prints one line once ready (its display or bus address); resolves with the line and a stop. */
async function startPrinting(program, args) {
  const proc = spawn(program, args, { stdio: ["ignore", "pipe", "ignore"] });
  const line = await new Promise((resolve, reject) => {
    let buf = "";
    proc.stdout.on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) resolve(buf.slice(0, buf.indexOf("\n")).trim());
    });
    proc.on("exit", (code) => reject(new Error(`${program} exited with ${code}`)));
  });
  const stop = async () => {
    if (proc.exitCode !== null || proc.signalCode !== null) return;
    const gone = new Promise((r) => proc.once("exit", r));
    proc.kill();
    await gone;
  };
  return { line, proc, stop };
}

/**
 * Korvane's desktop host with `env`, in a process group of its own so that quit()
 * ends it and waits for the web processes it started: they may write their
 * caches for a while after it is gone, under a folder the test is about to remove.
 */
export function startDesktop(env) {
  const proc = spawn(korvaneBin, [], { env, stdio: ["ignore", "ignore", "pipe"], detached: true });
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
  const exited = ended(proc);
  const groupGone = async (timeout) => {
    const end = Date.now() + timeout;
    for (;;) {
      try {
        process.kill(-proc.pid, 0);
      } catch {
        return true;
      }
      if (Date.now() > end) return false;
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  return {
    proc,
    exited,
    stderr: () => stderr,
    async quit() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGTERM");
      const code = await exited;
      if (!(await groupGone(20000))) {
        process.kill(-proc.pid, "SIGKILL");
        await groupGone(5000);
      }
      return code;
    },
  };
}

/** Xvfb on a free display number: {display, proc, stop}. */
export async function startXvfb() {
  const x = await startPrinting("Xvfb", ["-displayfd", "1", "-screen", "0", "2560x1000x24", "-nolisten", "tcp"]);
  return { ...x, display: `:${x.line}` };
}

/** A private session bus: {address, proc, stop}. */
export async function startSessionBus() {
  const bus = await startPrinting("dbus-daemon", ["--session", "--nofork", "--print-address=1"]);
  return { ...bus, address: bus.line };
}

/** Waits until `check` answers a true value, which it resolves with; fails after a generous time. */
export async function until(check, what, timeout = HANG) {
  // A check that throws (a file not written yet, a page mid-reload) is simply not true yet.
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    let value = null;
    try {
      value = await check();
    } catch (e) {
      last = e;
    }
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? ` (last: ${last.message})` : ""}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
