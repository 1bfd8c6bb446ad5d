// The page in a real browser against the browser host.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { LINE, launchBrowser, root, startKorvane, until } from "./harness.mjs";

function get(port, target, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, path: target, headers }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    req.end();
  });
}

// A WebSocket handshake with chosen headers; resolves with the HTTP status
// (101 when the server accepted the upgrade).
function handshake(port, headers) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: "127.0.0.1",
      port,
      path: "/bridge?window=main",
      headers: {
        Connection: "Upgrade",
        Upgrade: "websocket",
        "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
        ...headers,
      },
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on("response", (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on("error", reject);
    req.end();
  });
}

describe("without a display", () => {
  let k;
  before(async () => {
    k = await startKorvane();
  });
  after(async () => k?.stop());

  test("prints the browser host's line once and serves the page", async () => {
    assert.match(k.line, LINE);
    const page = await get(k.port, "/", { Host: `127.0.0.1:${k.port}` });
    assert.equal(page.status, 200);
    assert.equal(page.headers["content-type"], "text/html; charset=utf-8");
    assert.match(page.headers["content-security-policy"], /script-src 'self';/);
    assert.equal(page.body.toString(), fs.readFileSync(path.join(root, "ui/dist/index.html"), "utf8"));
    const unknown = await get(k.port, "/no/such/route");
    assert.equal(unknown.headers["content-type"], "text/html; charset=utf-8");
    assert.equal(unknown.body.toString(), page.body.toString());
    const script = /src="(\/assets\/index-[^"]+\.js)"/.exec(page.body.toString())[1];
    const js = await get(k.port, script);
    assert.equal(js.headers["content-type"], "text/javascript; charset=utf-8");
    assert.ok(js.body.equals(fs.readFileSync(path.join(root, "ui/dist", script))), "byte for byte");
    assert.equal(k.lines.length, 1);
  });

  test("quitting outside preview writes an empty attached.json", async () => {
    assert.equal(await k.quit(), 0);
    const attached = JSON.parse(fs.readFileSync(path.join(k.claude, "korvane/attached.json"), "utf8"));
    assert.deepEqual(attached.sessions, []);
    assert.equal(typeof attached.updatedAt, "number");
  });
});

describe("in the browser", () => {
  let k;
  let browser;
  before(async () => {
    k = await startKorvane({ env: { KORVANE_HOST: "web", KORVANE_PREVIEW: "1" } });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await k?.quit();
    // Preview mode writes no state file, attached.json included.
    assert.equal(fs.existsSync(path.join(k.claude, "korvane/attached.json")), false);
    await k?.stop();
  });

  async function open(fragment) {
    const page = await browser.context.newPage();
    const problems = [];
    page.on("pageerror", (e) => problems.push(`pageerror: ${e.message}`));
    page.on("requestfailed", (r) => problems.push(`failed: ${r.url()}`));
    page.on("console", (m) => m.type() === "error" && problems.push(`console: ${m.text()}`));
    await page.goto(`${k.origin}/#${fragment}`);
    return { page, problems };
  }

  test("the page loads with its fonts and icon, offline", async () => {
    const { page, problems } = await open(`token=${k.token}`);
    await page.waitForSelector('main[data-root="main"]');
    const fonts = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""));
    });
    assert.ok(fonts.includes("Outfit Variable"), `loaded fonts: ${fonts}`);
    // The main area may show an agent rather than the icon: load the icon itself.
    const icon = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img.naturalWidth);
          img.onerror = () => resolve(-1);
          img.src = "/icon.png";
        }),
    );
    assert.equal(icon, 256);
    assert.equal(await page.evaluate(() => document.querySelector('link[rel="icon"]').getAttribute("href")), "/icon.png");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.platform), "linux");
    assert.equal(await page.evaluate(() => location.hash), "", "the token leaves the address bar");
    assert.deepEqual(problems, []);
    assert.deepEqual(browser.outside, []);
    await page.close();
  });

  test("invoke('dev_env') answers", async () => {
    const { page } = await open(`token=${k.token}`);
    await page.waitForSelector('main[data-root="main"]');
    const env = await page.evaluate(() => window.__KORVANE__.invoke("dev_env"));
    assert.equal(env.preview, true);
    assert.equal(env.view, null);
    const missing = await page.evaluate(() => window.__KORVANE__.invoke("no_such_command").catch((e) => `rejected: ${e}`));
    assert.equal(missing, "rejected: Command no_such_command not found");
    await page.close();
  });

  test("an event emitted from a core worker thread reaches the page", async () => {
    const { page } = await open(`token=${k.token}`);
    await page.waitForSelector('main[data-root="main"]');
    // "Check for Updates…" runs the interactive check on the runtime's workers,
    // which reports its outcome as an event.
    // Waits for the event itself; the context's outer limit ends a run where it never comes.
    const payload = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          window.__KORVANE__.listen("korvane://update-error", resolve);
          window.__KORVANE__.invoke("debug_menu_event", { id: "help:updates" }).catch(reject);
        }),
    );
    assert.equal(typeof payload, "string");
    await page.close();
  });

  test("a failed update check picked from the palette is told once", async () => {
    const { page } = await open(`token=${k.token}`);
    await page.waitForSelector('main[data-root="main"]');
    // The check's answer, as it reaches the page: the toasts it could add are drawn by then.
    const answered = new Promise((resolve) =>
      page.on("websocket", (ws) => {
        let id;
        ws.on("framesent", ({ payload }) => {
          const m = typeof payload === "string" && payload.includes("update_check") ? JSON.parse(payload) : null;
          if (m?.cmd === "update_check") id = m.id;
        });
        ws.on("framereceived", ({ payload }) => {
          if (id !== undefined && typeof payload === "string" && JSON.parse(payload).id === id) resolve();
        });
      }),
    );
    await page.reload();
    await page.waitForSelector('main[data-root="main"]');
    await page.keyboard.press("Control+Shift+KeyK");
    await page.getByPlaceholder("Search windows, agents, prompts, artifacts…").fill("Check for Updates");
    await page.keyboard.press("Enter");
    const toast = page.getByRole("status").filter({ hasText: "update" });
    await toast.first().waitFor();
    await answered;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await toast.count(), 1, (await toast.allInnerTexts()).join(" | "));
    await page.close();
  });

  test("a second window label gets its own root and its own events", async () => {
    const main = await open(`token=${k.token}`);
    await main.page.waitForSelector('main[data-root="main"]');
    const view = await open(`token=${k.token}&window=float-view-costs`);
    await view.page.waitForSelector('main[data-root="view"][data-window-id="costs"]');
    const grid = await open(`token=${k.token}&window=float-grid-1700000000000`);
    await grid.page.waitForSelector('main[data-root="grid"][data-window-id="grid-1700000000000"]');

    const got = (p) =>
      p.evaluate(
        () =>
          new Promise((resolve) => {
            const seen = [];
            window.__KORVANE__.listen("korvane://view-choices", (x) => seen.push(x));
            setTimeout(() => resolve(seen), 1500);
          }),
      );
    const views = got(view.page);
    const mains = got(main.page);
    await main.page.evaluate(() =>
      window.__KORVANE__.invoke("host:emit", { event: "korvane://view-choices", payload: { n: 1 }, target: "float-view-costs" }),
    );
    assert.deepEqual(await views, [{ n: 1 }]);
    assert.deepEqual(await mains, []);
    for (const p of [main.page, view.page, grid.page]) await p.close();
  });

  test("a terminal's flood reaches the page whole and in order over its output stream, its end after it", async () => {
    // Watched from before the page connects.
    const page = await browser.context.newPage();
    const LINES = 600_000; // 9 bytes a line with the terminal's CR: 5.4 MB
    const streams = [];
    page.on("request", (r) => r.url().includes("/bridge/stream") && streams.push(r.url()));
    const overSocket = {};
    let ended = 0;
    page.on("websocket", (ws) =>
      ws.on("framereceived", ({ payload }) => {
        if (payload === '{"streamClosed":true}') ended++;
        const key = typeof payload === "string" && /"key":"(flood-[a-z]+)"/.exec(payload)?.[1];
        if (key) overSocket[key] = (overSocket[key] ?? 0) + payload.length;
      }),
    );
    await page.goto(`${k.origin}/#token=${k.token}`);
    await page.waitForSelector('main[data-root="main"]');
    const flood = (key) =>
      page.evaluate(
        ({ key, lines, cwd }) =>
          new Promise((resolve, reject) => {
            const pieces = [];
            const stopData = window.__KORVANE__.listen("pty://data", (p) => p.key === key && pieces.push(p.data));
            const stopExit = window.__KORVANE__.listen("pty://exit", (p) => {
              if (p.key !== key) return;
              stopData();
              stopExit();
              // Everything the program wrote is here by the time its end is.
              const text = pieces.join("");
              const rows = text.split("\r\n");
              let wrong = -1;
              for (let i = 0; i < lines && wrong < 0; i++) if (rows[i] !== String(i).padStart(7, "0")) wrong = i;
              resolve({ size: text.length, wrong, last: rows.at(-1) });
            });
            const script = `import sys\nfor i in range(${lines}): sys.stdout.write("%07d\\n" % i)\nsys.stdout.flush()`;
            window.__KORVANE__
              .invoke("pty_open", { key, argv: ["python3", "-c", script], cwd, cols: 80, rows: 24 })
              .catch(reject);
          }),
        { key, lines: LINES, cwd: k.tmp },
      );
    const whole = { size: LINES * 9, wrong: -1, last: "" };
    assert.deepEqual(await flood("flood-first"), whole);
    assert.equal(streams.length, 1, "the page opened one output stream");
    // A quiet stream ends; the next flood comes over a new one, after all the old one carried.
    await until(() => ended === 1, "the quiet stream to end");
    assert.deepEqual(await flood("flood-second"), whole);
    assert.equal(streams.length, 2);
    for (const key of ["flood-first", "flood-second"])
      assert.ok((overSocket[key] ?? 0) < LINES * 9, `the socket carried ${overSocket[key]} bytes of ${key}, not all of it`);
    await page.close();
  });

  test("a wrong token, Host or Origin is refused", async () => {
    const host = `127.0.0.1:${k.port}`;
    assert.equal(await handshake(k.port, { Host: host }), 101);
    assert.equal(await handshake(k.port, { Host: host, Origin: `http://${host}` }), 101);
    assert.equal(await handshake(k.port, { Host: `evil.example:${k.port}` }), 403);
    assert.equal(await handshake(k.port, { Host: host, Origin: "http://evil.example" }), 403);
    assert.equal((await get(k.port, "/", { Host: `evil.example:${k.port}` })).status, 403);

    const { page } = await open(`token=${k.token}`);
    await page.waitForSelector('main[data-root="main"]');
    const outcome = await page.evaluate(
      ({ token }) =>
        new Promise((resolve) => {
          const ws = new WebSocket(`ws://${location.host}/bridge?window=main`);
          ws.onopen = () => {
            ws.send(JSON.stringify({ token }));
            ws.send(JSON.stringify({ id: 1, cmd: "dev_env", args: {} }));
          };
          ws.onmessage = (m) => resolve(`answered: ${m.data}`);
          ws.onclose = () => resolve("closed");
        }),
      { token: "0".repeat(64) },
    );
    assert.equal(outcome, "closed");
    await page.close();
  });
});
