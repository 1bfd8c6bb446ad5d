// The desktop host under Xvfb (no window manager): a float window opens with
// its own root, is moved, and comes back at the same place after a restart.
// Pictures of the main and float windows are written for a look at them.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { korvaneBin, root, until } from "./harness.mjs";
import { writeSessions } from "./page_fixture.mjs";

const xwin = path.join(root, "tests/e2e/xwin.py");

/** Xvfb on a free display number; resolves with it and its process. */
async function startXvfb() {
  const proc = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "2560x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const display = await new Promise((resolve, reject) => {
    let buf = "";
    proc.stdout.on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) resolve(`:${buf.trim()}`);
    });
    proc.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, proc };
}

describe("float windows of the desktop host", () => {
  let x, tmp, korvane;
  // KORVANE_SHOTS_DIR keeps the pictures; otherwise they go with the run's folder.
  let shots;

  before(async () => {
    x = await startXvfb();
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-desktop-"));
    fs.mkdirSync(path.join(tmp, "home"));
    shots = process.env.KORVANE_SHOTS_DIR ?? path.join(tmp, "shots");
    fs.mkdirSync(shots, { recursive: true });
    const now = Date.now();
    writeSessions(path.join(tmp, "claude"), [
      {
        sessionId: "s-float",
        cwd: "/home/dev/atlas",
        project: "atlas",
        name: "float agent",
        status: "working",
        startedAt: now,
        updatedAt: now,
        turn: { startedAt: now, prompt: "Make the tests pass" },
      },
    ]);
  });

  after(async () => {
    await korvane?.quit();
    if (x && x.proc.exitCode === null) {
      const gone = new Promise((r) => x.proc.once("exit", r));
      x.proc.kill();
      await gone;
    }
    // The web processes end with the display, and may write their caches until then.
    await until(() => {
      fs.rmSync(tmp, { recursive: true, force: true });
      return true;
    }, "the run's folder to go", 10000);
  });

  const windowsFile = () => path.join(tmp, "windows.json");
  const X = (...args) => execFileSync("python3", [xwin, ...args], { env: { ...process.env, DISPLAY: x.display } }).toString().trim();
  /** The top-level window with that title: {id, x, y, w, h}, or null. */
  const find = (title) => {
    const out = X("find", title);
    if (!out) return null;
    const [id, left, top, w, h] = out.split(" ").map(Number);
    return { id, x: left, y: top, w, h };
  };

  // Preview mode writes windows.json only where KORVANE_WINDOWS points.
  function start(extra = {}) {
    const env = {
      PATH: "/usr/bin:/bin",
      HOME: path.join(tmp, "home"),
      CLAUDE_CONFIG_DIR: path.join(tmp, "claude"),
      XDG_DATA_HOME: path.join(tmp, "data"),
      XDG_STATE_HOME: path.join(tmp, "state"),
      XDG_CACHE_HOME: path.join(tmp, "cache"),
      SHELL: "/bin/sh",
      DISPLAY: x.display,
      KORVANE_PREVIEW: "",
      KORVANE_WINDOWS: windowsFile(),
      ...extra,
    };
    const proc = spawn(korvaneBin, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    proc.stderr.on("data", (d) => (stderr += d));
    return {
      stderr: () => stderr,
      async quit() {
        if (proc.exitCode !== null) return proc.exitCode;
        const done = new Promise((r) => proc.once("exit", (code) => r(code)));
        proc.kill("SIGTERM");
        return await done;
      },
    };
  }

  const savedFloat = () => JSON.parse(fs.readFileSync(windowsFile(), "utf8")).floats?.find((f) => f.id === "s-float");

  test("a float window opens with its own root, is moved, and comes back there after a restart", async () => {
    // The developer switch floats the agent from the main window's page.
    korvane = start({ KORVANE_VIEW: "floatwin:s-float" });
    await until(() => korvane.stderr().includes("[webview float] floating window showing s-float"), "the float page");
    const float = await until(() => find("Preview"), "the float window");
    assert.deepEqual([float.w, float.h], [900, 680]);

    X("move", String(float.id), "1500", "160");
    await until(() => savedFloat()?.frame?.x === 1500 && savedFloat().frame.y === 160, "the moved frame saved");

    // Pictures, once the pages have drawn: the float beside the main window.
    await new Promise((r) => setTimeout(r, 1500));
    const main = await until(() => find("Korvane"), "the main window");
    for (const [name, win] of [
      ["main.png", main],
      ["float.png", find("Preview")],
    ]) {
      const file = path.join(shots, name);
      X("shot", String(win.id), file);
      const png = fs.readFileSync(file);
      assert.equal(png.subarray(0, 8).toString("hex"), "89504e470d0a1a0a");
      assert.ok(png.length > 8000, `${name} shows a page (${png.length} bytes)`);
    }
    console.log(`pictures of the windows: ${shots}`);

    assert.equal(await korvane.quit(), 0);
    assert.equal(savedFloat().frame.x, 1500, "quitting keeps the float's frame");

    korvane = start();
    await until(() => korvane.stderr().includes("[webview float] floating window showing s-float"), "the restored float page");
    const back = await until(() => find("Preview"), "the restored float window");
    assert.deepEqual([back.x, back.y, back.w, back.h], [1500, 160, 900, 680]);
  });
});
