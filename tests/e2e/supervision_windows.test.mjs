// The supervision loops and the window commands of the running core, heard and
// asked over the bridge socket alone (no page runs): the agents poll, the
// shared-folder watcher and the window registry.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, root, startKorvane, until } from "./harness.mjs";
import { fakeScenario } from "./page_fixture.mjs";

const fakes = path.join(root, "tests/fakes");

describe("supervision and windows in the running core", () => {
  let k;
  let browser;
  let page;
  before(async () => {
    // The browser first, so the socket is open before the first poll ends.
    browser = await launchBrowser();
    page = await browser.context.newPage();
    k = await startKorvane({
      env: {
        KORVANE_HOST: "web",
        // The login shell hands korvane a PATH where the fake claude comes first.
        SHELL: path.join(fakes, "login-shell"),
        FAKE_SHELL_PATH: `${fakes}:/usr/bin:/bin`,
      },
      setup: (claude) => {
        // The first agent lists are held back so the socket hears the first poll.
        fakeScenario(claude, { commands: { agents: { sleep: 10, times: 2 } } });
      },
    });
    // Any page of the core's origin may open the bridge; a missing one runs no script.
    await page.goto(`${k.origin}/no-such-page`);
    await page.evaluate(
      ({ token }) =>
        new Promise((resolve, reject) => {
          const ws = new WebSocket(`ws://${location.host}/bridge?window=main`);
          const pending = new Map();
          let next = 1;
          window.__events = [];
          window.__invoke = (cmd, args = {}) =>
            new Promise((res, rej) => {
              const id = next++;
              pending.set(id, { res, rej });
              ws.send(JSON.stringify({ id, cmd, args }));
            });
          ws.onmessage = (m) => {
            const msg = JSON.parse(m.data);
            if ("event" in msg) {
              window.__events.push(msg);
              return;
            }
            const waiter = pending.get(msg.id);
            pending.delete(msg.id);
            if ("ok" in msg) waiter?.res(msg.ok);
            else waiter?.rej(new Error(msg.error));
          };
          ws.onopen = () => {
            ws.send(JSON.stringify({ token }));
            resolve();
          };
          ws.onerror = () => reject(new Error("the bridge socket failed"));
        }),
      { token: k.token },
    );
  });
  after(async () => {
    await browser?.close();
    if (k) {
      try {
        execFileSync(path.join(fakes, "claude"), ["__cleanup"], { env: { ...process.env, CLAUDE_CONFIG_DIR: k.claude } });
      } catch {}
      await k.stop();
    }
  });

  const invoke = (cmd, args = {}) => page.evaluate(({ cmd, args }) => window.__invoke(cmd, args), { cmd, args });
  const heard = (name) => page.evaluate((name) => window.__events.filter((e) => e.event === name), name);
  const plugin = (...args) => execFileSync(path.join(fakes, "plugin"), args, { env: { ...process.env, CLAUDE_CONFIG_DIR: k.claude } });

  test("the first poll sends the agent list", async () => {
    const first = await until(
      () =>
        page.evaluate(() =>
          window.__events.find((e) => e.event === "korvane://agents" || e.event === "korvane://agents-read"),
        ),
      "the first poll",
    );
    assert.equal(first.event, "korvane://agents");
    assert.ok(Array.isArray(first.payload), "the payload is the agent list");
  });

  test("a rewritten session record is one upsert; a deleted one is a remove", async () => {
    const sessionDeltas = async () =>
      (await heard("korvane://delta")).map((e) => e.payload.sessions).filter(Boolean);
    const upserts = async () =>
      (await sessionDeltas()).flatMap((s) => s.upsert).filter((r) => r.sessionId === "s-fixture-1");

    plugin("session", "s-fixture-1", "--status", "working", "--cwd", "/home/dev/acme-api", "--name", "fix the login bug");
    const [record] = await until(async () => {
      const found = await upserts();
      return found.length > 0 && found;
    }, "the upsert");
    assert.equal(record.status, "working");

    plugin("remove-session", "s-fixture-1");
    await until(
      async () => (await sessionDeltas()).some((s) => s.remove.includes("s-fixture-1")),
      "the remove",
    );
    // Every delta of the rewrite came before the remove's.
    assert.equal((await upserts()).length, 1);
  });

  test("a focus request with no float window showing its session goes to the main window", async () => {
    plugin("focus", "s-fixture-1", "a1");
    const [focus] = await until(async () => {
      const found = await heard("korvane://focus");
      return found.length > 0 && found;
    }, "the focus request");
    assert.equal(focus.payload.sessionId, "s-fixture-1");
    assert.equal(focus.payload.artifactId, "a1");
  });

  test("no float window is open; the window list holds the main window", async () => {
    assert.deepEqual(await invoke("floats"), []);
    const list = await invoke("window_list");
    assert.equal(list.length, 1);
    assert.equal(list[0].label, "main");
    assert.equal(list[0].id, null);
    assert.deepEqual(list[0].sessions, []);
  });
});
