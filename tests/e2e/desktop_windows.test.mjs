// The desktop host under Xvfb (no window manager): a float window opens with
// its own root, is moved, and comes back at the same place after a restart; an
// agent's terminal and its conversation are drawn in the main window.
// Pictures of the windows are written for a look at them.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { folderEnv, root, startDesktop, startXvfb, until } from "./harness.mjs";
import { fakeClaudeEnv, fakeScenario, writeSessions } from "./page_fixture.mjs";

const xwin = path.join(root, "tests/e2e/xwin.py");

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
    await x?.stop();
    // The web processes end with the display, and may write their caches until then.
    await until(
      () => {
        fs.rmSync(tmp, { recursive: true, force: true });
        return true;
      },
      "the run's folder to go",
      10000,
    );
  });

  const windowsFile = () => path.join(tmp, "windows.json");
  const X = (...args) =>
    execFileSync("python3", [xwin, ...args], {
      env: { ...process.env, DISPLAY: x.display },
    })
      .toString()
      .trim();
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
      ...folderEnv(tmp),
      DISPLAY: x.display,
      KORVANE_PREVIEW: "",
      KORVANE_WINDOWS: windowsFile(),
      ...extra,
    };
    return startDesktop(env);
  }

  test("a second launch while the first instance does not answer says so and ends", async () => {
    await korvane?.quit();
    korvane = null;
    // A session bus of the test's own, for both launches.
    const bus = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    const address = await new Promise((resolve) => {
      let buf = "";
      bus.stdout.on("data", (d) => {
        buf += d;
        if (buf.includes("\n")) resolve(buf.trim());
      });
    });
    const env = { DBUS_SESSION_BUS_ADDRESS: address, KORVANE_WINDOWS: path.join(tmp, "hung-windows.json") };
    const first = start(env);
    await until(() => find("Korvane"), "the first instance's window");
    first.proc.kill("SIGSTOP"); // its loop answers nothing from here on
    try {
      const second = start(env);
      const code = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r("still running"), 20000))]);
      if (code === "still running") await second.quit();
      assert.equal(code, 1, second.stderr());
      assert.match(second.stderr(), /Korvane is already running but does not answer\./);
    } finally {
      first.proc.kill("SIGCONT");
      await first.quit();
      bus.kill();
    }
  });

  const savedFloat = () => JSON.parse(fs.readFileSync(windowsFile(), "utf8")).floats?.find((f) => f.id === "s-float");

  test("a float window opens with its own root, is moved, and comes back there after a restart", async () => {
    // The developer switch floats the agent from the main window's page.
    korvane = start({ KORVANE_VIEW: "floatwin:s-float" });
    await until(
      () =>
        korvane
          .stderr()
          .includes("[webview float] floating window showing s-float"),
      "the float page",
    );
    const float = await until(() => find("Preview"), "the float window");
    assert.deepEqual([float.w, float.h], [900, 680]);

    X("move", String(float.id), "1500", "160");
    await until(
      () => savedFloat()?.frame?.x === 1500 && savedFloat().frame.y === 160,
      "the moved frame saved",
    );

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
      assert.ok(
        png.length > 8000,
        `${name} shows a page (${png.length} bytes)`,
      );
    }
    console.log(`pictures of the windows: ${shots}`);

    assert.equal(await korvane.quit(), 0);
    assert.equal(
      savedFloat().frame.x,
      1500,
      "quitting keeps the float's frame",
    );

    korvane = start();
    await until(
      () =>
        korvane
          .stderr()
          .includes("[webview float] floating window showing s-float"),
      "the restored float page",
    );
    const back = await until(
      () => find("Preview"),
      "the restored float window",
    );
    assert.deepEqual([back.x, back.y, back.w, back.h], [1500, 160, 900, 680]);
  });

  // Pixels that stand out from the background (text drawn) in two bands of the
  // pane's body, left of the inspector: the first lines below the tabs, and
  // what follows them.
  const paneMarks = (file) =>
    [
      [160, 230],
      [240, 520],
    ].map(([top, bottom]) =>
      Number(
        execFileSync("node", [
          path.join(root, "tests/smoke/png_marks.mjs"),
          file,
          "300",
          "990",
          String(top),
          String(bottom),
        ]).toString(),
      ),
    );

  test("an agent's terminal and its conversation are drawn in the desktop host", async () => {
    await korvane?.quit();
    const claude = path.join(tmp, "claude");
    const id = "s-desk";
    const now = Date.now();
    writeSessions(claude, [
      {
        sessionId: id,
        cwd: "/home/dev/atlas",
        project: "atlas",
        name: "desk agent",
        status: "idle",
        startedAt: now,
        updatedAt: now,
      },
    ]);
    fs.copyFileSync(
      path.join(root, "tests/fixtures/transcripts/conversation.jsonl"),
      path.join(claude, "projects", "-home-dev-atlas", `${id}.jsonl`),
    );
    const fake = path.join(claude, ".fake");
    const agent = {
      id: "deskjob1",
      sessionId: id,
      name: "desk agent",
      kind: "background",
      cwd: tmp,
      startedAt: now,
      pid: process.pid,
    };
    fakeScenario(claude, { agents: [agent] });
    const attached = () =>
      fs.existsSync(path.join(fake, "log.jsonl")) &&
      fs
        .readFileSync(path.join(fake, "log.jsonl"), "utf8")
        .trim()
        .split("\n")
        .some((l) => JSON.parse(l).argv.join(" ") === "attach deskjob1");
    // Dark: the terminal draws light text on a see-through background.
    korvane = start({
      KORVANE_WINDOWS: path.join(tmp, "desk-windows.json"),
      KORVANE_SELECT: id,
      KORVANE_PREVIEW_ATTACH: "1",
      KORVANE_THEME: "dark",
      ...fakeClaudeEnv(),
    });
    await until(attached, "the pane's terminal to run claude attach");

    // The terminal shows its attach line and nothing under it; the conversation,
    // once its tab is chosen with Ctrl+2, fills the same place with the
    // transcript's two turns.
    const shotMarks = (name) => {
      const file = path.join(shots, name);
      X("shot", String(find("Korvane").id), file);
      return paneMarks(file);
    };
    const terminal = await until(() => {
      const [first, rest] = shotMarks("terminal.png");
      return first > 150 && rest < 100 && [first, rest];
    }, "the attach line drawn in the terminal");
    const conversation = await until(() => {
      X("key", String(find("Korvane").id), "ctrl+2");
      const [first, rest] = shotMarks("conversation.png");
      return first > 500 && rest > 1500 && [first, rest];
    }, "the conversation's turns drawn in the pane");
    console.log(
      `marked pixels: terminal ${terminal}, conversation ${conversation}; pictures: ${shots}`,
    );
  });

  test("files dropped on the terminal are typed as their paths", async () => {
    // The previous test's window shows the agent's conversation; Ctrl+1 brings its terminal back.
    const main = find("Korvane");
    X("key", String(main.id), "ctrl+1");
    const file = path.join(tmp, "my notes.txt");
    fs.writeFileSync(file, "notes");
    const typed = path.join(tmp, "claude", ".fake", "attach-input.log");
    await until(() => {
      X("drop", String(main.id), "600", "350", file);
      X("key", String(main.id), "Return");
      return (
        fs.existsSync(typed) &&
        fs.readFileSync(typed, "utf8").includes(`${tmp}/my\\ notes.txt `)
      );
    }, "the dropped path typed into the terminal");
  });

  test("the agent's terminal fits its split pane as soon as it is drawn there", {
    todo: "on a loaded machine the first picture may still show the terminal at its former width",
  }, async () => {
    // From the conversation (the terminal would take the key), split the
    // window, then bring the terminal back into the narrower left pane.
    const main = find("Korvane");
    X("key", String(main.id), "ctrl+2");
    X("key", String(main.id), "ctrl+shift+backslash");
    X("key", String(main.id), "ctrl+1");
    const marks = (file, x0, x1) =>
      Number(execFileSync("node", [path.join(root, "tests/smoke/png_marks.mjs"), file, String(x0), String(x1), "220", "330"]).toString());
    // The left pane's terminal lines, and the strip between the terminal's
    // edge and the pane's border, where the lines of a terminal still as wide
    // as the whole window run on.
    const file = path.join(shots, "split-terminal.png");
    const first = await until(() => {
      X("shot", String(main.id), file);
      const text = marks(file, 330, 600);
      return text > 150 && { text, beyond: marks(file, 606, 632) };
    }, "the terminal's lines drawn in the left pane");
    assert.ok(first.beyond < 10, `the first picture of the split terminal runs past its pane: ${JSON.stringify(first)}`);
    X("key", String(main.id), "ctrl+shift+backslash");
  });

  test("Window ▸ New Window (Ctrl+Shift+Alt+N) opens an empty grid window", async () => {
    await korvane?.quit();
    const file = path.join(tmp, "grid-windows.json");
    korvane = start({ KORVANE_WINDOWS: file });
    const grids = () =>
      fs.existsSync(file)
        ? JSON.parse(fs.readFileSync(file, "utf8")).floats.filter((f) =>
            f.id.startsWith("grid-"),
          )
        : [];
    // The menu bar's accelerator in the main window (pressed again should the first
    // press come before the window took keys).
    for (let tries = 0; tries < 4 && !grids().length; tries++) {
      // Found afresh each time: a window of the instance just quit may still be
      // listed for a moment, and pressing keys into it fails.
      const main = await until(() => find("Korvane"), "the main window");
      try {
        X("key", String(main.id), "ctrl+shift+alt+n");
      } catch {
        continue;
      }
      await until(
        () => grids().length,
        "a grid window saved with the windows",
        8000,
      ).catch(() => {});
    }
    assert.ok(grids().length >= 1, "a grid window opened");
    assert.equal(grids()[0].title, "Korvane");
  });
});
