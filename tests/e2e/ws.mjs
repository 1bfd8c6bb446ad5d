// A small WebSocket client over a raw socket, so tests can send what a browser
// never would (binary logins, invalid UTF-8, oversized frames) and stop reading
// at will; and the smallest echo server, the anchor of the bridge benchmark.
import crypto from "node:crypto";
import http from "node:http";
import net from "node:net";

function frame(opcode, payload, mask = true) {
  const len = payload.length;
  const head = [0x80 | opcode];
  let ext = Buffer.alloc(0);
  if (len < 126) head.push((mask ? 0x80 : 0) | len);
  else if (len < 65536) {
    head.push((mask ? 0x80 : 0) | 126);
    ext = Buffer.alloc(2);
    ext.writeUInt16BE(len);
  } else {
    head.push((mask ? 0x80 : 0) | 127);
    ext = Buffer.alloc(8);
    ext.writeBigUInt64BE(BigInt(len));
  }
  if (!mask) return Buffer.concat([Buffer.from(head), ext, payload]);
  const key = crypto.randomBytes(4);
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i++) body[i] ^= key[i & 3];
  return Buffer.concat([Buffer.from(head), ext, key, body]);
}

// Parses frames out of the bytes it is given; calls `onFrame(fin, opcode,
// payload)` for each whole one. The pieces of a frame still arriving are kept
// as they came and joined once it is whole: joining at every piece made a
// 30 MB answer cost gigabytes of copies.
function makeReader(onFrame) {
  let pieces = [];
  let size = 0;
  let need = 2; // bytes the next frame needs before anything can be read from it
  return (chunk) => {
    pieces.push(chunk);
    size += chunk.length;
    if (size < need) return;
    let buf = pieces.length === 1 ? pieces[0] : Buffer.concat(pieces, size);
    for (;;) {
      need = 2;
      if (buf.length < need) break;
      const fin = (buf[0] & 0x80) !== 0;
      const opcode = buf[0] & 0x0f;
      const masked = (buf[1] & 0x80) !== 0;
      let len = buf[1] & 0x7f;
      let off = 2;
      if (len === 126) {
        need = 4;
        if (buf.length < need) break;
        len = buf.readUInt16BE(2);
        off = 4;
      } else if (len === 127) {
        need = 10;
        if (buf.length < need) break;
        len = Number(buf.readBigUInt64BE(2));
        off = 10;
      }
      const keyOff = off;
      if (masked) off += 4;
      need = off + len;
      if (buf.length < need) break;
      let payload = buf.subarray(off, off + len);
      if (masked) {
        payload = Buffer.from(payload);
        for (let i = 0; i < payload.length; i++) payload[i] ^= buf[keyOff + (i & 3)];
      }
      buf = buf.subarray(off + len);
      onFrame(fin, opcode, payload);
    }
    pieces = buf.length ? [buf] : [];
    size = buf.length;
  };
}

export class Ws {
  constructor(socket) {
    this.socket = socket;
    this.messages = [];
    this.waiters = [];
    this.closed = null; // {code, reason} once the server closed or the socket ended
    let parts = [];
    let partOpcode = 0;
    this.read = makeReader((fin, opcode, payload) => {
      if (opcode === 8) {
        const code = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
        this.end({ code, reason: payload.subarray(2).toString() });
        return;
      }
      if (opcode === 9 || opcode === 10) return;
      if (opcode !== 0) partOpcode = opcode;
      parts.push(payload);
      if (!fin) return;
      const data = Buffer.concat(parts);
      parts = [];
      this.push(partOpcode === 1 ? data.toString() : data);
    });
    socket.on("data", (d) => this.read(d));
    socket.on("close", () => this.end({ code: 1006, reason: "" }));
    socket.on("error", () => {});
  }
  push(m) {
    const w = this.waiters.shift();
    if (!w) return void this.messages.push(m);
    clearTimeout(w.timer);
    w.resolve(m);
  }
  end(info) {
    if (!this.closed) this.closed = info;
    for (const w of this.waiters.splice(0)) {
      clearTimeout(w.timer);
      w.reject(Object.assign(new Error("closed"), info));
    }
    this.socket.destroy();
  }
  sendText(text) {
    this.socket.write(frame(1, Buffer.from(text)));
  }
  sendBinary(bytes) {
    this.socket.write(frame(2, Buffer.from(bytes)));
  }
  sendRawText(bytes) {
    this.socket.write(frame(1, Buffer.from(bytes)));
  }
  /** The next message (text as a string), or a rejection carrying {code, reason} once closed. */
  next(timeoutMs = 10000) {
    if (this.messages.length) return Promise.resolve(this.messages.shift());
    if (this.closed) return Promise.reject(Object.assign(new Error("closed"), this.closed));
    return new Promise((resolve, reject) => {
      // The timer goes with the wait: a long-lived reader would otherwise keep one per message.
      const w = { resolve, reject };
      this.waiters.push(w);
      w.timer = setTimeout(() => {
        const i = this.waiters.indexOf(w);
        if (i >= 0) {
          this.waiters.splice(i, 1);
          reject(new Error("no message in time"));
        }
      }, timeoutMs);
    });
  }
  /** Resolves with {code, reason} once the server ends the connection. */
  async closedBy(timeoutMs = 10000) {
    for (;;) {
      try {
        await this.next(timeoutMs);
      } catch (e) {
        if (e.message === "closed") return { code: e.code, reason: e.reason };
        throw e;
      }
    }
  }
  close() {
    this.socket.destroy();
  }
}

/** Connects and upgrades; resolves with a Ws. */
export function wsConnect(port, { window = "main", host = `127.0.0.1:${port}`, path } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.setNoDelay(true);
    const key = crypto.randomBytes(16).toString("base64");
    socket.once("connect", () => {
      socket.write(
        `GET ${path ?? `/bridge?window=${window}`} HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\n` +
          `Connection: Upgrade\r\nSec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
      );
    });
    let head = Buffer.alloc(0);
    const onData = (d) => {
      head = Buffer.concat([head, d]);
      const end = head.indexOf("\r\n\r\n");
      if (end < 0) return;
      socket.off("data", onData);
      const status = head.subarray(0, end).toString().split(" ")[1];
      if (status !== "101") {
        socket.destroy();
        reject(new Error(`handshake refused: ${status}`));
        return;
      }
      const ws = new Ws(socket);
      const rest = head.subarray(end + 4);
      if (rest.length) ws.read(rest);
      resolve(ws);
    };
    socket.on("data", onData);
    socket.once("error", reject);
  });
}

/** A logged-in bridge with call(cmd, args) answering {ok}|{error}. */
export async function bridge(port, token, opts = {}) {
  const ws = await wsConnect(port, opts);
  ws.sendText(JSON.stringify({ token }));
  let nextId = 1;
  const pending = new Map();
  const events = [];
  const pump = async () => {
    for (;;) {
      let m;
      try {
        m = await ws.next(1e9);
      } catch {
        for (const p of pending.values()) p.reject(new Error("closed"));
        return;
      }
      const msg = JSON.parse(m);
      if (msg.event !== undefined) events.push(msg);
      else pending.get(msg.id)?.resolve(msg), pending.delete(msg.id);
    }
  };
  pump();
  return {
    ws,
    events,
    call(cmd, args = {}) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        ws.sendText(JSON.stringify({ id, cmd, args }));
      });
    },
    close: () => ws.close(),
  };
}

/** The smallest WebSocket echo server (text frames, no extensions). */
export function echoServer() {
  const server = http.createServer();
  server.on("upgrade", (req, socket) => {
    const accept = crypto
      .createHash("sha1")
      .update(req.headers["sec-websocket-key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")
      .digest("base64");
    socket.setNoDelay(true);
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    socket.on("data", makeReader((fin, opcode, payload) => {
      if (opcode === 1) socket.write(frame(1, payload, false));
    }));
    socket.on("error", () => {});
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}
