// Installing the keep-awake helper from the Underway panel, from the build tree
// (`make run`) and from an installed copy: Korvane runs the real installer
// through a pkexec stand-in into a scratch root; a systemctl stand-in records
// the unit with systemd (dbusmock's, on a private system bus with logind) and
// starts the installed daemon, which then answers Korvane, so the Underway pass
// holds and releases the sleep setting through it.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { korvaneBin, launchBrowser, root, until } from "./harness.mjs";
import { makeHome, startOn, skipTour } from "./page_fixture.mjs";

// The system's python, which has dbusmock (a python of the user's may not).
const python = fs.existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
const skip = (() => {
  if (process.getuid() !== 0) return "the installer needs root (it installs root-owned files)";
  try {
    execFileSync(python, ["-c", "import dbusmock"], { stdio: "ignore" });
    execFileSync("gdbus", ["help"], { stdio: "ignore" });
  } catch {
    return "python3-dbusmock or gdbus is missing";
  }
  return false;
})();

const sh = (file, text) => {
  fs.writeFileSync(file, `#!/bin/sh\n${text}`);
  fs.chmodSync(file, 0o755);
};

/** One request to the daemon's socket; resolves with its reply. */
function helperStatus(socket) {
  return new Promise((resolve, reject) => {
    const c = net.connect(socket, () => c.write('{"op":"status"}\n'));
    let buf = "";
    c.on("data", (d) => {
      buf += d;
      if (buf.includes("\n")) {
        c.end();
        resolve(JSON.parse(buf));
      }
    });
    c.on("error", reject);
  });
}

describe("installing the helper from the Underway panel", { skip }, () => {
  let home, bus, browser;
  let korvane = null;
  const run = {};

  before(async () => {
    home = makeHome();
    for (const d of ["bin", "root", "helper/power_supply", "sys/class/power_supply"])
      fs.mkdirSync(path.join(home.tmp, d), { recursive: true });
    Object.assign(run, {
      bin: path.join(home.tmp, "bin"),
      root: path.join(home.tmp, "root"),
      socket: path.join(home.tmp, "helper/helper.sock"),
      pid: path.join(home.tmp, "helper/pid"),
      log: path.join(home.tmp, "helper/calls.log"),
    });
    // pkexec clears the environment; this one hands the installer its test settings.
    sh(
      path.join(run.bin, "pkexec"),
      `echo "pkexec $*" >> ${run.log}\n` +
        `KORVANE_INSTALL_ROOT=${run.root} KORVANE_SYSTEMCTL=${run.bin}/systemctl exec "$@"\n`,
    );
    const unit = "/org/freedesktop/systemd1/unit/korvane_helper_service";
    const helper = path.join(home.tmp, "helper");
    sh(
      path.join(run.bin, "systemctl"),
      `echo "systemctl $*" >> ${run.log}
call() { gdbus call --system --dest org.freedesktop.systemd1 "$@" >/dev/null; }
state() {
  call --object-path ${unit} --method org.freedesktop.DBus.Properties.Set org.freedesktop.systemd1.Unit UnitFileState "<'$1'>" 2>/dev/null ||
    call --object-path ${unit} --method org.freedesktop.DBus.Mock.AddProperty org.freedesktop.systemd1.Unit UnitFileState "<'$1'>"
}
stop() { [ -f ${run.pid} ] && kill "$(cat ${run.pid})" && rm -f ${run.pid}; true; }
case $1 in
  enable) call --object-path /org/freedesktop/systemd1 --method org.freedesktop.DBus.Mock.AddMockUnit "$2" 2>/dev/null; state enabled ;;
  restart) stop
    setsid ${run.root}/usr/local/libexec/korvane/korvane-helper --socket=${run.socket} --marker=${helper}/sleep-held \\
      --power-supply=${helper}/power_supply --user-sockets=${helper}/users </dev/null >>${helper}/daemon.log 2>&1 &
    echo $! > ${run.pid} ;;
  disable) stop; state disabled ;;
esac
`,
    );
    // A private system bus with logind and systemd, kept until this test ends.
    bus = spawn(python, [path.join(root, "tests/fakes/logind_mock.py"), "--systemd", "sh", "-c", 'echo "$DBUS_SYSTEM_BUS_ADDRESS"; exec cat >/dev/null'], {
      stdio: ["pipe", "pipe", "inherit"],
    });
    run.address = await new Promise((resolve, reject) => {
      let out = "";
      bus.stdout.on("data", (d) => {
        out += d;
        if (out.includes("\n")) resolve(out.trim());
      });
      bus.on("exit", (code) => reject(new Error(`the bus mock ended with ${code}`)));
    });
    skipTour(home);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await korvane?.quit();
    try {
      process.kill(Number(fs.readFileSync(run.pid, "utf8")));
    } catch {
      // no daemon left
    }
    bus?.stdin.end();
    if (bus && bus.exitCode === null) await new Promise((r) => bus.once("exit", r));
    home?.remove();
  });

  /** Starts `program` on the home, with the stand-ins first on its PATH, and opens its page. */
  async function open(program) {
    await korvane?.quit();
    korvane = await startOn(home, {
      PATH: `${run.bin}:${path.join(root, "tests/fakes")}:/usr/bin:/bin`,
      DBUS_SYSTEM_BUS_ADDRESS: run.address,
      KORVANE_HELPER_SOCKET: run.socket,
      KORVANE_SYSFS: path.join(home.tmp, "sys"),
    }, program);
    const page = await browser.context.newPage();
    await page.goto(korvane.url);
    await page.locator("[data-underway-pill] button").click();
    return { page, panel: page.getByRole("dialog", { name: "Underway" }) };
  }

  test("Install from the build tree installs the kit, and the tick holds and releases through the daemon", async () => {
    const { page, panel } = await open(korvaneBin);
    await panel.getByRole("button", { name: "Install" }).click();
    await until(async () => (await helperStatus(run.socket)).ok, "the installed daemon to answer");
    const libexec = path.resolve(path.dirname(korvaneBin), "../libexec");
    assert.match(
      fs.readFileSync(run.log, "utf8"),
      new RegExp(`^pkexec ${libexec}/korvane-helper-install install ${libexec}/korvane-helper$`, "m"),
    );
    assert.ok(fs.existsSync(path.join(run.root, "etc/systemd/system/korvane-helper.service")));
    // Ready: the Install button is gone and "Remove the helper" is offered.
    await panel.getByRole("button", { name: "Remove the helper" }).waitFor();

    const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__KORVANE__.invoke(c, a), [cmd, args]);
    await invoke("underway_settings", { patch: { enabled: true, acknowledged: true, onlyWhileWork: false } });
    await until(async () => (await helperStatus(run.socket)).held === true, "the daemon to hold");
    await invoke("underway_settings", { patch: { enabled: false } });
    await until(async () => (await helperStatus(run.socket)).held === false, "the daemon to release");
    await page.close();
  });

  test("Install from an installed copy uses the copy's kit", async () => {
    const prefix = path.join(home.tmp, "Korvane");
    execFileSync("cmake", ["--install", path.resolve(path.dirname(korvaneBin), ".."), "--prefix", prefix], {
      stdio: "ignore",
    });
    fs.rmSync(run.log, { force: true });
    const { page, panel } = await open(path.join(prefix, "bin/korvane"));
    // Removed first, so the copy's Install is offered again.
    await panel.getByRole("button", { name: "Remove the helper" }).click();
    await panel.getByRole("button", { name: "Install" }).click();
    await panel.getByRole("button", { name: "Remove the helper" }).waitFor();
    const libexec = path.join(prefix, "libexec");
    assert.match(
      fs.readFileSync(run.log, "utf8"),
      new RegExp(`^pkexec ${libexec}/korvane-helper-install install ${libexec}/korvane-helper$`, "m"),
    );
    await page.close();
  });
});
