// What another user of the machine (uid 65534, the suite running as root) can
// try against korvane's browser host and the page in a real Chromium: take the
// port while korvane restarts and listen for the page's token and calls, and
// flood the places kept for connections that have not logged in; read the
// shared folder; and requests that name a header that counts twice. The other user's programs run with
// `node -e`, so they need nothing from the checkout.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, openPage, startKorvane, terminate, until } from "./harness.mjs";
import { skipTour, startOn } from "./page_fixture.mjs";
import { pageSuite } from "./page_suite.mjs";
import { bridge, wsConnect } from "./ws.mjs";

const STRANGER = 65534;
const skip = process.getuid() === 0 ? false : "acting as another user needs root";

/** Runs `script` as the other user; its stdout lines are kept as they come. */
function asStranger(script, ...args) {
  const proc = spawn(process.execPath, ["-e", script, ...args], {
    uid: STRANGER,
    gid: STRANGER,
    cwd: "/",
    stdio: ["ignore", "pipe", "pipe"],
  });
  const lines = [];
  let buf = "";
  proc.stdout.on("data", (d) => {
    buf += d;
    let nl;
    while ((nl = buf.indexOf("\n")) >= 0) {
      lines.push(JSON.parse(buf.slice(0, nl)));
      buf = buf.slice(nl + 1);
    }
  });
  let stderr = "";
  proc.stderr.on("data", (d) => (stderr += d));
  return { proc, lines, stderr: () => stderr, stop: () => terminate(proc) };
}

// A WebSocket server on the port it is given: prints each text frame it reads,
// and answers a hello as a squatter can, with a challenge it cannot prove.
const SQUATTER = String.raw`
const http = require("node:http");
const crypto = require("node:crypto");
const say = (o) => process.stdout.write(JSON.stringify(o) + "\n");
const server = http.createServer((req, res) => { say({ http: req.url }); res.end(""); });
function frame(text) {
  const body = Buffer.from(text);
  const head = body.length < 126 ? Buffer.from([0x81, body.length]) : Buffer.from([0x81, 126, body.length >> 8, body.length & 255]);
  return Buffer.concat([head, body]);
}
server.on("upgrade", (req, socket) => {
  const accept = crypto.createHash("sha1").update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest("base64");
  socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
  let buf = Buffer.alloc(0);
  socket.on("error", () => {});
  socket.on("data", (d) => {
    buf = Buffer.concat([buf, d]);
    for (;;) {
      if (buf.length < 2) return;
      let len = buf[1] & 0x7f, off = 2;
      if (len === 126) { if (buf.length < 4) return; len = buf.readUInt16BE(2); off = 4; }
      else if (len === 127) { if (buf.length < 10) return; len = Number(buf.readBigUInt64BE(2)); off = 10; }
      if (buf.length < off + 4 + len) return;
      const key = buf.subarray(off, off + 4);
      const body = Buffer.from(buf.subarray(off + 4, off + 4 + len));
      for (let i = 0; i < body.length; i++) body[i] ^= key[i & 3];
      const opcode = buf[0] & 15;
      buf = buf.subarray(off + 4 + len);
      if (opcode !== 1) continue;
      const text = body.toString();
      say({ frame: text });
      try {
        if (JSON.parse(text).hello) socket.write(frame(JSON.stringify({ challenge: "c".repeat(64), proof: "0".repeat(64) })));
      } catch {}
    }
  });
});
server.listen(Number(process.argv[1]), "127.0.0.1", () => say({ listening: true }));
`;

// Keeps 256 connections to the port open, opening a new one for each that closes.
const FLOODER = String.raw`
const net = require("node:net");
const port = Number(process.argv[1]);
let open = 0;
function one() {
  open++;
  const s = net.connect(port, "127.0.0.1");
  s.on("error", () => {});
  s.on("close", () => { open--; setImmediate(one); });
}
for (let i = 0; i < 256; i++) one();
process.stdout.write(JSON.stringify({ flooding: true }) + "\n");
`;

describe("another user squatting on the port while korvane restarts", { skip }, () => {
  let page, first;
  const stable = { KORVANE_WEB_STABLE: "1" };
  let squatter;

  const suite = pageSuite(async (home) => {
    skipTour(home);
    return stable;
  });
  before(async () => {
    first = new URL(suite.korvane.url);
    page = await openPage(suite);
  });
  after(async () => {
    await squatter?.stop();
  });

  // Korvane stops and the other user takes its port (once for both tests).
  async function squat() {
    if (squatter) return;
    await suite.korvane.quit();
    squatter = asStranger(SQUATTER, first.port);
    await until(() => squatter.lines.some((l) => l.listening), `the squatter listening (${squatter.stderr()})`);
  }

  test("hears no token and no queued call, and the page says it could not reach Korvane", async () => {
    const token = first.hash.slice("#token=".length);
    await squat();
    // A prompt saved while the core is away waits in the page for a core that proves itself.
    await page.evaluate(() => {
      window.__KORVANE__.invoke("queue_save", { sessionId: "s-1", queue: { items: [{ id: "q", text: "PROMPT-FOR-KORVANE-ONLY" }] } }).catch(() => {});
    });
    await page.waitForSelector('[data-connection="restarted"]', { timeout: 45000 });
    assert.match(await page.textContent('[data-connection="restarted"]'), /Could not reach Korvane at this address/);

    const frames = squatter.lines.filter((l) => "frame" in l).map((l) => l.frame);
    assert.ok(frames.length >= 1, "the page reached the squatter");
    for (const f of frames) {
      assert.deepEqual(Object.keys(JSON.parse(f)), ["hello"], f);
      assert.ok(!f.includes(token), "the token never crossed");
    }
    for (const l of squatter.lines) assert.ok(!JSON.stringify(l).includes(token), JSON.stringify(l));
  });

  test("the next run leaves the taken address and its token behind; the tab takes the new address", async () => {
    const oldToken = first.hash.slice("#token=".length);
    await squat();
    suite.korvane = await startOn(suite.home, stable);
    const next = new URL(suite.korvane.url);
    assert.notEqual(next.port, first.port);
    assert.notEqual(next.hash, first.hash);
    assert.match(suite.korvane.stderr(), /Another program holds the kept address/);
    const kept = JSON.parse(fs.readFileSync(path.join(suite.home.data, "web-address.json"), "utf8"));
    assert.equal(String(kept.port), next.port);

    // The old token opens nothing on the new run.
    const old = await wsConnect(Number(next.port));
    old.sendText(JSON.stringify({ token: oldToken }));
    assert.equal((await old.closedBy()).code, 1008);

    await page.goto(suite.korvane.url);
    await page.waitForSelector('main[data-root="main"]');
    assert.equal(await page.$("[data-connection]"), null);
  });
});

describe("another user flooding the browser host's connections", { skip }, () => {
  let k;
  const floods = [];
  before(async () => {
    k = await startKorvane({ env: { KORVANE_HOST: "web" } });
    for (let i = 0; i < 8; i++) floods.push(asStranger(FLOODER, String(k.port)));
    await until(() => floods.every((f) => f.lines.some((l) => l.flooding)), "eight floods on");
  });
  after(async () => {
    for (const f of floods) await f.stop();
    await k?.stop();
  });

  test("costs the user's own logins and page loads nothing", async () => {
    for (let i = 0; i < 40; i++) {
      const b = await bridge(k.port, k.token);
      try {
        const reply = await b.call("dev_env");
        assert.ok("ok" in reply, `login ${i}: ${JSON.stringify(reply)}`);
      } finally {
        b.close();
      }
    }
    const browser = await launchBrowser();
    try {
      for (let i = 0; i < 5; i++) {
        const page = await browser.context.newPage();
        await page.goto(`${k.origin}/#token=${k.token}`);
        await page.waitForSelector('main[data-root="main"]', { timeout: 45000 });
        await page.close();
      }
    } finally {
      await browser.close();
    }
  });
});

describe("what the browser host lets others reach", () => {
  let k;
  before(async () => {
    k = await startKorvane({
      env: { KORVANE_HOST: "web" },
      // As another program may have made them: readable by everyone.
      setup: (claude) => {
        fs.mkdirSync(path.join(claude, "korvane", "sessions"), { recursive: true });
        fs.chmodSync(path.join(claude, "korvane"), 0o755);
        fs.chmodSync(path.join(claude, "korvane", "sessions"), 0o755);
      },
    });
  });
  after(async () => {
    await k?.stop();
  });

  // Session ids are the user's business: the shared folder and its records'
  // folder are made private, also when another program made them readable.
  test("the shared folder is readable by its user alone", async () => {
    const mode = (p) => fs.statSync(p).mode & 0o777;
    await until(
      () => mode(path.join(k.claude, "korvane")) === 0o700 && mode(path.join(k.claude, "korvane", "sessions")) === 0o700,
      "korvane/ and korvane/sessions/ at 0700",
    );
  });

  // The core's side of the page's login: it proves itself, and takes only the
  // answer made for this connection's nonces.
  test("the login proves the core and takes no answer made for another connection", async () => {
    const mac = (who, n_p, n_c) =>
      crypto.createHmac("sha256", k.token).update(`${who}\n${k.port}\n${n_p}\n${n_c}`).digest("hex");
    const hello = async () => {
      const ws = await wsConnect(k.port);
      const n_p = crypto.randomBytes(32).toString("hex");
      ws.sendText(JSON.stringify({ hello: n_p }));
      const { challenge, proof } = JSON.parse(await ws.next());
      assert.equal(proof, mac("korvane core", n_p, challenge));
      return { ws, n_p, challenge };
    };
    const first = await hello();
    const answer = mac("korvane page", first.n_p, first.challenge);
    first.ws.sendText(JSON.stringify({ answer }));
    assert.match(JSON.parse(await first.ws.next()).artifactKey, /^[0-9a-f]{64}$/);
    first.ws.sendText(JSON.stringify({ id: 1, cmd: "dev_env", args: {} }));
    for (;;) {
      const m = JSON.parse(await first.ws.next());
      if (m.id === 1) break;
    }
    first.ws.close();
    for (const [name, make] of [
      ["the answer of an earlier connection", () => answer],
      ["the core's own proof sent back", (c) => mac("korvane core", c.n_p, c.challenge)],
      ["an answer keyed with no token", (c) => crypto.createHmac("sha256", "").update(`korvane page\n${k.port}\n${c.n_p}\n${c.challenge}`).digest("hex")],
    ]) {
      const c = await hello();
      c.ws.sendText(JSON.stringify({ answer: make(c) }));
      assert.equal((await c.ws.closedBy()).code, 1008, name);
    }
  });

  // Any request naming its Host or Origin twice (the good one first) is refused.
  test("a request with a header that counts said twice is refused", async () => {
    const host = `127.0.0.1:${k.port}`;
    const upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    const cases = [
      ["one Host", `GET / HTTP/1.1\r\nHost: ${host}\r\n`, "200"],
      ["two Hosts", `GET / HTTP/1.1\r\nHost: ${host}\r\nHost: evil.example\r\n`, "400"],
      ["two Hosts upgrading", `GET /bridge HTTP/1.1\r\nHost: ${host}\r\nHost: evil.example\r\n${upgrade}`, "400"],
      ["two Origins upgrading", `GET /bridge HTTP/1.1\r\nHost: ${host}\r\nOrigin: http://${host}\r\nOrigin: http://evil.example\r\n${upgrade}`, "400"],
      ["one Origin upgrading", `GET /bridge HTTP/1.1\r\nHost: ${host}\r\nOrigin: http://${host}\r\n${upgrade}`, "101"],
    ];
    for (const [name, head, want] of cases) {
      const status = await new Promise((resolve, reject) => {
        const s = net.connect(k.port, "127.0.0.1", () => s.write(`${head}\r\n`));
        let got = "";
        s.on("data", (d) => {
          got += d;
          if (got.includes("\r\n")) {
            resolve(got.split(" ")[1]);
            s.destroy();
          }
        });
        s.on("error", reject);
      });
      assert.equal(status, want, name);
    }
  });
});
