// Both hosts start, quit and start again on a data folder holding every state
// file Korvane writes, after windows of every kind were opened; the browser host
// quits cleanly however soon after starting it is asked to; and the desktop
// host's tray, read over D-Bus as a panel reads it, counts the agents as the
// window does and shows the Underway line, whose item opens the Underway panel
// in the main window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, root, startDesktop, startSessionBus, startXvfb, until } from "./harness.mjs";
import { fakeClaudeEnv, listAsJobs, makeHome, startOn, writeSessions } from "./page_fixture.mjs";

const python = fs.existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
const now = Date.now();
const records = ["one", "two"].map((name, i) => ({
  sessionId: `s-${name}`,
  cwd: `/home/dev/${name}`,
  project: name,
  name: `${name} agent`,
  status: "idle",
  startedAt: now - i,
  updatedAt: now,
}));

// What the program writes that these tests do not drive it to write, as it writes it.
const seeded = {
  "handoffs.json": JSON.stringify([
    { sessionId: "s-one", name: "one agent", cwd: "/home/dev/one", requestedAt: now, state: "requested", from: "terminal" },
  ]),
  "codex.json": JSON.stringify([{ id: "c1", name: "codex one", cwd: "/home/dev/one", createdAt: now, prompt: null }], null, 2),
  "ports.json": JSON.stringify({ "/home/dev/one": 55100 }),
  "install-id": "0f5d6a8e-3c61-4a4e-9f0e-2b7c1d9e4a10",
};

describe("both hosts on a data folder holding every state file", () => {
  let home;

  before(() => {
    home = makeHome();
    writeSessions(home.claude, records);
    listAsJobs(home.claude, records);
    fs.mkdirSync(home.data, { recursive: true });
    for (const [name, text] of Object.entries(seeded)) fs.writeFileSync(path.join(home.data, name), text);
  });
  after(() => home?.remove());

  test("the browser host writes its windows and state, then starts, quits and starts again on them", async () => {
    let korvane = await startOn(home, fakeClaudeEnv());
    const browser = await launchBrowser();
    try {
      const page = await browser.context.newPage();
      await page.goto(korvane.url);
      await page.waitForSelector('main[data-root="main"] [data-pane-agent]');
      const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__KORVANE__.invoke(c, a), [cmd, args]);
      await invoke("float_open", { sessionId: "s-one", title: "one agent" });
      await invoke("float_open", { sessionId: "view-agents", title: "Agents" });
      await invoke("grid_new", { sessions: ["s-two"] });
      await invoke("underway_settings", { patch: { batteryFloor: 30 } });
      await invoke("star_dismiss");
      await invoke("order_save", { order: { projects: ["two", "one"], agents: { two: ["s-two"] } } });
      await invoke("ui_state_save", { state: { onboarded: true, textScale: 1.1 } });
      const saved = path.join(home.data, "windows.json");
      await until(() => JSON.parse(fs.readFileSync(saved, "utf8")).floats.length === 3, "windows.json with three windows");
      for (const file of ["grids.json", "underway.json", "star.json", "ui-state.json", "sidebar-order.json"])
        await until(() => fs.existsSync(path.join(home.data, file)), file);

      for (let i = 0; i < 2; i++) {
        const stderr = korvane.stderr();
        assert.equal(await korvane.quit(), 0, stderr);
        korvane = await startOn(home, fakeClaudeEnv());
      }
      await page.goto(korvane.url);
      await page.waitForSelector('main[data-root="main"]');
      const list = await invoke("window_list");
      const ids = list.map((w) => w.id).filter((id) => id !== null);
      assert.deepEqual(ids.map((id) => id.replace(/^grid-\d+$/, "grid")).sort(), ["grid", "s-one", "view-agents"]);
    } finally {
      await browser.close();
      const stderr = korvane.stderr();
      assert.equal(await korvane.quit(), 0, stderr);
    }
  });

  test("the browser host quits with status 0 however soon after starting it is asked to", async () => {
    // Quitting meets the start's threads at every stage of their first passes.
    for (let i = 0; i < 12; i++) {
      const korvane = await startOn(home, fakeClaudeEnv());
      await new Promise((r) => setTimeout(r, i * 25));
      const stderr = korvane.stderr();
      assert.equal(await korvane.quit(), 0, stderr);
    }
  });

  describe("the desktop host", { skip: !fs.existsSync("/usr/bin/Xvfb") && "Xvfb is missing" }, () => {
    let x, bus, korvane;
    before(async () => {
      x = await startXvfb();
      bus = await startSessionBus();
    });
    after(async () => {
      await korvane?.quit();
      await bus?.stop();
      await x?.stop();
    });

    const env = () => ({
      PATH: `${path.join(root, "tests/fakes")}:/usr/bin:/bin`,
      HOME: path.join(home.tmp, "home"),
      CLAUDE_CONFIG_DIR: home.claude,
      XDG_DATA_HOME: path.join(home.tmp, "data"),
      XDG_STATE_HOME: path.join(home.tmp, "state"),
      XDG_CACHE_HOME: path.join(home.tmp, "cache"),
      XDG_RUNTIME_DIR: path.join(home.tmp, "run"),
      DISPLAY: x.display,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      ...fakeClaudeEnv(),
    });
    const start = () => {
      fs.mkdirSync(path.join(home.tmp, "run"), { recursive: true, mode: 0o700 });
      return startDesktop(env());
    };
    const X = (...args) => execFileSync("python3", [path.join(root, "tests/e2e/xwin.py"), ...args], { env: { ...process.env, DISPLAY: x.display } }).toString().trim();
    const tray = (...args) =>
      execFileSync(python, [path.join(root, "tests/e2e/tray_menu.py"), ...args], {
        env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
      }).toString();
    const menu = () => JSON.parse(tray("list"));

    test("starts, quits and starts again on the same folder, reopening its windows", async () => {
      for (let i = 0; i < 2; i++) {
        korvane = start();
        // The saved view window comes back, titled as it was opened.
        await until(() => X("find", "Agents"), "the Agents window back", 60000);
        const stderr = korvane.stderr();
        assert.equal(await korvane.quit(), 0, stderr);
      }
    });

    test("the tray counts the agents as the window shows them; its Underway item opens the Underway panel", async () => {
      // Idle sessions whose records went quiet long ago: claude still lists
      // their agents, so the window shows them idle, and so does the tray.
      writeSessions(home.claude, records.map((r) => ({ ...r, updatedAt: now - 600_000 })));
      korvane = start();
      await until(() => menu()[0]?.label === "0 working · 2 idle", "the tray's count of the two idle agents", 60000);
      const line = await until(() => menu().find((i) => i.label.startsWith("Underway · ")), "the tray's Underway line", 60000);
      assert.equal(line.toggle, "checkmark");
      assert.equal(line.state, 0);

      // Pictures of the main window's right part, where the panel opens under
      // the agent pane's Underway pill, left of the inspector column: two
      // before the click (nothing changes between them), one after.
      const win = await until(() => X("find", "Korvane"), "the main window");
      const [id, , , w, h] = win.split(" ").map(Number);
      const shot = (name) => {
        const file = path.join(home.tmp, name);
        X("shot", String(id), file);
        return file;
      };
      const marks = (...args) =>
        Number(
          execFileSync("node", [path.join(root, "tests/smoke/png_marks.mjs"), args[0], String(Math.max(0, w - 900)), String(w), "40", String(Math.min(h, 640)), ...args.slice(1)]).toString(),
        );
      const before = await until(async () => {
        const a = shot("before-1.png");
        await new Promise((r) => setTimeout(r, 1000));
        return marks(a) > 300 && marks(shot("before-2.png"), a) < 200 && a;
      }, "the main window drawn and still");
      // Underway was never acknowledged: the item asks the page to introduce it
      // and changes nothing.
      tray("click", "Underway · ");
      const after = await until(() => {
        const n = marks(shot("after.png"), before);
        return n > 2000 && n;
      }, "the Underway panel drawn");
      const settings = JSON.parse(fs.readFileSync(path.join(home.data, "underway.json"), "utf8"));
      assert.equal(settings.enabled, false);
      console.log(`pixels changed by the panel: ${after}`);
    });

    test("with no claude on the machine, the tray still lists the agents that wait", async () => {
      await korvane?.quit();
      // Found neither on the PATH nor by the login shell.
      korvane = startDesktop({ ...env(), PATH: "/usr/bin:/bin", FAKE_SHELL_PATH: "/usr/bin:/bin" });
      await until(() => menu().some((i) => i.label === "Show Korvane"), "the tray", 60000);
      // Written once the tray is up, so the record is fresh whatever the start took.
      writeSessions(home.claude, [
        { sessionId: "s-asks", cwd: "/home/dev/asks", project: "asks", name: "asking agent", status: "waiting", startedAt: Date.now(), updatedAt: Date.now() },
      ]);
      const row = await until(() => menu().find((i) => i.label.includes("asking agent")), "the waiting agent in the tray", 60000);
      assert.match(row.label, /^⚠ {2}asking agent {2}— {2}Asked a question/);
      assert.ok(menu().some((i) => /need(s)? you/.test(i.label)), "the count line says who needs the user");
    });
  });
});
