// @vitest-environment jsdom
import { createHmac } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Real time, for the page's proofs (the platform's crypto) while timers are faked.
const realSetTimeout = globalThis.setTimeout;
async function settle(done: () => boolean): Promise<void> {
  for (let i = 0; i < 400 && !done(); i++) await new Promise((r) => realSetTimeout(r, 5));
}

const port = () => location.port || "80";
// The core's side of the login, as the core computes it.
const mac = (token: string, who: string, pageNonce: string, coreNonce: string, at = port()) =>
  createHmac("sha256", token).update(`${who}\n${at}\n${pageNonce}\n${coreNonce}`).digest("hex");
const CORE_NONCE = "c".repeat(64);

class FakeSocket {
  static all: FakeSocket[] = [];
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((ev: { data: string }) => void) | null = null;
  onclose: ((ev: { code: number; reason: string }) => void) | null = null;
  constructor(public url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  serverSends(msg: unknown) {
    this.onmessage?.({ data: JSON.stringify(msg) });
  }
  /** The socket ends: 1006 when the core went away, 1008 when the server refused. */
  drop(code = 1006, reason = "") {
    this.onclose?.({ code, reason });
  }
  close() {
    this.closed = true;
  }
  closed = false;
  /** Opens, takes the page's hello and answers it with `proof` (the right one by
   *  default); resolves once the page answered or gave up. */
  async login(token: string, proof?: (hello: string) => string) {
    this.onopen!();
    const hello = JSON.parse(this.sent[0]).hello as string;
    expect(hello).toMatch(/^[0-9a-f]{64}$/);
    this.serverSends({
      challenge: CORE_NONCE,
      proof: (proof ?? ((h) => mac(token, "korvane core", h, CORE_NONCE)))(hello),
    });
    await settle(() => this.sent.length > 1 || this.closed);
    return hello;
  }
}

async function freshBridge() {
  vi.resetModules();
  return await import("./bridge");
}

beforeEach(() => {
  FakeSocket.all = [];
  sessionStorage.clear();
  vi.stubGlobal("WebSocket", FakeSocket);
  delete (window as { webkit?: unknown }).webkit;
  delete window.__KORVANE_FLOAT__;
  delete window.__KORVANE_LABEL__;
});
afterEach(() => {
  vi.unstubAllGlobals();
  history.replaceState(null, "", "/");
});

describe("socket transport", () => {
  it("authenticates first, then sends queued requests and matches replies", async () => {
    history.replaceState(null, "", "/#token=abc123&window=float-s1");
    const bridge = await freshBridge();
    bridge.startBridge();
    expect(location.hash).toBe("");
    expect(bridge.windowLabel()).toBe("float-s1");
    expect(bridge.windowId()).toBe("s1");
    const ws = FakeSocket.all[0];
    expect(ws.url).toBe(`ws://${location.host}/bridge?window=float-s1`);

    const a = bridge.invoke("dev_env");
    const b = bridge.invoke("agent_remove", { sessionId: "x" });
    expect(ws.sent).toEqual([]);
    const hello = await ws.login("abc123");
    expect(JSON.parse(ws.sent[1])).toEqual({ answer: mac("abc123", "korvane page", hello, CORE_NONCE) });
    expect(ws.sent.join()).not.toContain("abc123");
    const [ra, rb] = ws.sent.slice(2).map((t) => JSON.parse(t));
    expect(ra).toEqual({ id: ra.id, cmd: "dev_env", args: {} });
    expect(rb.cmd).toBe("agent_remove");
    ws.serverSends({ id: rb.id, error: "Close the session before removing it." });
    ws.serverSends({ id: ra.id, ok: { preview: true } });
    await expect(a).resolves.toEqual({ preview: true });
    await expect(b).rejects.toBe("Close the session before removing it.");
  });

  it("delivers events to listeners until they stop listening", async () => {
    history.replaceState(null, "", "/#token=t");
    const bridge = await freshBridge();
    bridge.startBridge();
    const ws = FakeSocket.all[0];
    await ws.login("t");
    const got: unknown[] = [];
    const stop = bridge.listen("korvane://delta", (p) => got.push(p));
    ws.serverSends({ event: "korvane://delta", payload: { n: 1 } });
    stop();
    ws.serverSends({ event: "korvane://delta", payload: { n: 2 } });
    expect(got).toEqual([{ n: 1 }]);
  });

  it("keeps the token across a reload of the tab", async () => {
    history.replaceState(null, "", "/#token=keep");
    (await freshBridge()).startBridge();
    const again = await freshBridge();
    again.startBridge();
    const ws = FakeSocket.all[1];
    const hello = await ws.login("keep");
    expect(JSON.parse(ws.sent[1])).toEqual({ answer: mac("keep", "korvane page", hello, CORE_NONCE) });
    expect(again.windowLabel()).toBe("main");
    expect(again.windowId()).toBeNull();
  });

  it("fails pending requests when the connection drops", async () => {
    vi.useFakeTimers();
    history.replaceState(null, "", "/#token=t");
    const bridge = await freshBridge();
    const ws = FakeSocket.all.length ? FakeSocket.all[0] : null;
    expect(ws).toBeNull();
    const pending = bridge.invoke("load_snapshot");
    await FakeSocket.all[0].login("t");
    FakeSocket.all[0].drop();
    await expect(pending).rejects.toBe("The connection to Korvane was lost.");
    vi.advanceTimersByTime(300);
    expect(FakeSocket.all.length).toBe(2);
    // A call that waited for a socket which closed before its login: told it
    // failed, so it never goes out later on another.
    const early = bridge.invoke("queue_save", { sessionId: "s" }).catch((e: unknown) => e);
    FakeSocket.all[1].drop();
    expect(await early).toBe("The connection to Korvane was lost.");
    vi.advanceTimersByTime(bridge.MAX_RETRY_MS);
    await FakeSocket.all[2].login("t");
    expect(FakeSocket.all[2].sent.length).toBe(2); // hello and answer only
    vi.useRealTimers();
  });

  it("answers the opener's scope in the page", async () => {
    const bridge = await freshBridge();
    const tab = { opener: window as unknown };
    const open = vi.fn().mockReturnValueOnce(tab).mockReturnValueOnce(null);
    vi.stubGlobal("open", open);
    await expect(bridge.hostCall("open_url", { url: "file:///etc/passwd" })).rejects.toMatch(
      /^Not allowed to open url/,
    );
    await bridge.hostCall("open_url", { url: "https://claude.ai/" });
    expect(open).toHaveBeenCalledWith("https://claude.ai/", "_blank");
    expect(tab.opener).toBeNull();
    // A blocked tab is a failure the caller hears about, never a quiet success.
    await expect(bridge.hostCall("open_url", { url: "https://claude.ai/" })).rejects.toMatch(/blocked the new tab/);
    await bridge.hostCall("set_title", { title: "T" });
    expect(document.title).toBe("T");
  });

  it("builds artifact addresses with the run's artifact key, never the token", async () => {
    history.replaceState(null, "", "/#token=tk");
    const bridge = await freshBridge();
    bridge.startBridge();
    await FakeSocket.all[0].login("tk");
    FakeSocket.all[0].serverSends({ artifactKey: "k1" });
    expect(bridge.artifactUrl("/home/a b/x.png")).toBe("/artifacts/home/a%20b/x.png?key=k1");
  });
});

describe("output stream", () => {
  // The stream's body as the core writes it: a 4-byte length, then the event's text.
  const frame = (data: string) => {
    const text = new TextEncoder().encode(JSON.stringify({ event: "pty://data", payload: { key: "k", data } }));
    const out = new Uint8Array(4 + text.length);
    new DataView(out.buffer).setUint32(0, text.length);
    out.set(text, 4);
    return out;
  };

  it("delivers what the stream carries in the order the socket marks, whatever arrives first", async () => {
    history.replaceState(null, "", "/#token=t");
    let body!: ReadableStreamDefaultController<Uint8Array>;
    let reads = 0; // the page asked for more: what came before is taken
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (url: string) => {
      fetched.push(url);
      const stream = new ReadableStream<Uint8Array>(
        { start: (c) => void (body = c), pull: () => void reads++ },
        { highWaterMark: 0 },
      );
      return { ok: true, body: stream };
    });
    const bridge = await freshBridge();
    bridge.startBridge();
    const ws = FakeSocket.all[0];
    await ws.login("t");
    const got: string[] = [];
    bridge.listen<{ data: string }>("pty://data", (p) => got.push(p.data));
    const event = (data: string) => ws.serverSends({ event: "pty://data", payload: { key: "k", data } });

    ws.serverSends({ streamKey: "abc" });
    await settle(() => reads === 1);
    expect(fetched).toEqual(["/bridge/stream?key=abc"]);
    // Before the socket says the stream takes over, the socket's output comes first.
    body.enqueue(frame("s1"));
    await settle(() => reads === 2);
    event("w1");
    expect(got).toEqual(["w1"]);
    ws.serverSends({ streamOpen: true });
    // A message cut across reads is put back together.
    const two = frame("s2");
    body.enqueue(two.subarray(0, 7));
    body.enqueue(two.subarray(7));
    await settle(() => got.length === 3);
    expect(got).toEqual(["w1", "s1", "s2"]);
    // Once the socket says the stream ended, what it carries next waits for the stream's end.
    ws.serverSends({ streamClosed: true });
    event("w2");
    body.enqueue(frame("s3"));
    await settle(() => got.length === 4);
    expect(got).toEqual(["w1", "s1", "s2", "s3"]);
    body.close();
    await settle(() => got.length === 5);
    expect(got).toEqual(["w1", "s1", "s2", "s3", "w2"]);
    expect(ws.closed).toBe(false);
  });

  it("starts the connection afresh when the stream breaks, as output may be lost", async () => {
    history.replaceState(null, "", "/#token=t");
    let body!: ReadableStreamDefaultController<Uint8Array>;
    vi.stubGlobal("fetch", async () => ({
      ok: true,
      body: new ReadableStream<Uint8Array>({ start: (c) => void (body = c) }),
    }));
    const bridge = await freshBridge();
    bridge.startBridge();
    const ws = FakeSocket.all[0];
    await ws.login("t");
    ws.serverSends({ streamKey: "abc" });
    ws.serverSends({ streamOpen: true });
    await settle(() => !!body);
    body.enqueue(frame("s1").subarray(0, 5));
    body.close();
    await settle(() => ws.closed);
    expect(ws.closed).toBe(true);
  });
});

describe("connection to the core", () => {
  async function connected(token = "t") {
    history.replaceState(null, "", `/#token=${token}`);
    const bridge = await freshBridge();
    const states: string[] = [];
    bridge.onConnection((c) => states.push(c));
    bridge.startBridge();
    await FakeSocket.all[0].login(token);
    return { bridge, states, ws: FakeSocket.all[0] };
  }

  it("says it is reconnecting at once, retries with a bounded backoff and comes back", async () => {
    vi.useFakeTimers();
    const { bridge, states, ws } = await connected();
    ws.drop();
    expect(bridge.connectionState()).toBe("reconnecting");
    // Three more failures: each retry waits longer, never more than the bound.
    for (let i = 1; i <= 3; i++) {
      vi.advanceTimersByTime(bridge.MAX_RETRY_MS);
      expect(FakeSocket.all.length).toBe(i + 1);
      FakeSocket.all[i].drop();
    }
    expect([0, 1, 2, 3, 10].map(bridge.retryDelay)).toEqual([250, 500, 1000, 2000, 2000]);
    const queued = bridge.invoke("load_snapshot");
    vi.advanceTimersByTime(bridge.MAX_RETRY_MS);
    const back = FakeSocket.all[4];
    await back.login("t");
    expect(bridge.connectionState()).toBe("connected");
    expect(states).toEqual(["reconnecting", "connected"]);
    // A call made while down waits for the new socket, after the login.
    const req = JSON.parse(back.sent[2]);
    back.serverSends({ id: req.id, ok: 1 });
    await expect(queued).resolves.toBe(1);
    vi.useRealTimers();
  });

  // Whatever answers on the address during a restart (another user's program
  // among them) hears a nonce and nothing else unless it proves it holds the token.
  it.each([
    ["no proof", () => "0".repeat(64)],
    ["another token's proof", (h: string) => mac("other", "korvane core", h, CORE_NONCE)],
    ["the proof for another port", (h: string) => mac("t", "korvane core", h, CORE_NONCE, "1")],
    ["the page's own proof sent back", (h: string) => mac("t", "korvane page", h, CORE_NONCE)],
  ])("a server with %s gets no token and no queued call, and is not tried again", async (_, proof) => {
    vi.useFakeTimers();
    const { bridge, ws } = await connected();
    ws.drop();
    const queued = bridge.invoke("queue_save", { sessionId: "s", text: "secret prompt" }).catch((e: unknown) => e);
    vi.advanceTimersByTime(bridge.MAX_RETRY_MS);
    const squatter = FakeSocket.all[1];
    await squatter.login("t", proof);
    expect(squatter.sent.length).toBe(1);
    expect(Object.keys(JSON.parse(squatter.sent[0]))).toEqual(["hello"]);
    expect(squatter.closed).toBe(true);
    expect(bridge.connectionState()).toBe("restarted");
    expect(await queued).toBe(bridge.RESTARTED_TEXT);
    vi.advanceTimersByTime(10 * bridge.MAX_RETRY_MS);
    expect(FakeSocket.all.length).toBe(2);
    await expect(bridge.invoke("dev_env")).rejects.toBe(bridge.RESTARTED_TEXT);
    vi.useRealTimers();
  });

  it("says the address may have changed after a while without an answer, and keeps trying", async () => {
    vi.useFakeTimers();
    const { bridge, ws } = await connected();
    const pending = bridge.invoke("load_snapshot");
    ws.drop();
    await expect(pending).rejects.toBe("The connection to Korvane was lost.");
    vi.advanceTimersByTime(bridge.LOST_AFTER_MS - 1);
    expect(bridge.connectionState()).toBe("reconnecting");
    for (const s of FakeSocket.all.slice(1)) s.drop();
    vi.advanceTimersByTime(1);
    expect(bridge.connectionState()).toBe("lost");
    const tries = FakeSocket.all.length;
    vi.advanceTimersByTime(bridge.MAX_RETRY_MS);
    expect(FakeSocket.all.length).toBe(tries + 1);
    // Later tries that fail as well keep saying so, rather than going back to "reconnecting".
    FakeSocket.all[tries].drop();
    expect(bridge.connectionState()).toBe("lost");
    vi.advanceTimersByTime(bridge.MAX_RETRY_MS);
    FakeSocket.all[tries + 1].drop();
    expect(bridge.connectionState()).toBe("lost");
    vi.useRealTimers();
  });

  it("takes a new token pasted into the tab's address and logs in with it", async () => {
    vi.useFakeTimers();
    const { bridge, ws } = await connected("old");
    ws.drop();
    const refusing = FakeSocket.all.length;
    vi.advanceTimersByTime(bridge.MAX_RETRY_MS);
    await FakeSocket.all[refusing].login("new"); // the new run, which the old token cannot log in to
    expect(bridge.connectionState()).toBe("restarted");
    history.replaceState(null, "", "/#token=new");
    window.dispatchEvent(new HashChangeEvent("hashchange", { newURL: location.href }));
    expect(location.hash).toBe("");
    const next = FakeSocket.all[FakeSocket.all.length - 1];
    expect(next).not.toBe(FakeSocket.all[refusing]);
    await next.login("new");
    expect(bridge.connectionState()).toBe("connected");
    vi.useRealTimers();
  });

  it("opens a web page the core shows as that page, and its own windows with the token", async () => {
    const { ws } = await connected("tk");
    const open = vi.fn().mockReturnValue({ opener: window });
    vi.stubGlobal("open", open);
    ws.serverSends({ event: "host:open-window", payload: { label: "browser", url: "https://claude.ai/chat/9" } });
    expect(open).toHaveBeenLastCalledWith("https://claude.ai/chat/9", "_blank");
    ws.serverSends({ event: "host:open-window", payload: { label: "float-s1", url: "index.html" } });
    expect(open).toHaveBeenLastCalledWith(`${location.origin}/#window=float-s1&token=tk`, "_blank");
  });

  it("copies to the browser's clipboard and the core's, and reports a refusal", async () => {
    const { bridge, ws } = await connected();
    const writeText = vi
      .fn()
      .mockResolvedValueOnce(undefined)
      .mockRejectedValueOnce(new Error("Document is not focused."));
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    const copied = bridge.invoke("copy_text", { text: "git checkout main" });
    await vi.waitFor(() => expect(ws.sent.length).toBe(3));
    const req = JSON.parse(ws.sent[2]);
    expect([writeText.mock.calls[0][0], req.cmd, req.args.text]).toEqual([
      "git checkout main",
      "copy_text",
      "git checkout main",
    ]);
    ws.serverSends({ id: req.id, ok: null });
    await expect(copied).resolves.toBeNull();
    await expect(bridge.invoke("copy_text", { text: "x" })).rejects.toBe(
      "The browser refused the copy: Document is not focused.",
    );
  });
});

describe("webkit transport", () => {
  it("posts commands to the message handler and takes events from the host", async () => {
    const postMessage = vi.fn().mockResolvedValue(JSON.stringify({ ok: 42 }));
    (window as { webkit?: unknown }).webkit = { messageHandlers: { korvane: { postMessage } } };
    window.__KORVANE_LABEL__ = "float-abc";
    window.__KORVANE_FLOAT__ = "abc";
    const bridge = await freshBridge();
    bridge.startBridge();
    expect(bridge.transportKind()).toBe("webkit");
    await expect(bridge.invoke("floats", { a: 1 })).resolves.toBe(42);
    expect(postMessage).toHaveBeenCalledWith({ cmd: "floats", args: { a: 1 } });
    postMessage.mockResolvedValueOnce(JSON.stringify({ error: "It failed." }));
    await expect(bridge.invoke("agent_remove")).rejects.toBe("It failed.");
    await bridge.emit("korvane://order", [1], "main");
    expect(postMessage).toHaveBeenLastCalledWith({
      cmd: "host:emit",
      args: { event: "korvane://order", payload: [1], target: "main" },
    });
    expect(bridge.windowLabel()).toBe("float-abc");
    expect(bridge.windowId()).toBe("abc");
    expect(bridge.artifactUrl("/h/x.md")).toBe("korvane-artifact://localhost/h/x.md");
    const got: unknown[] = [];
    bridge.listen("pty://data", (p) => got.push(p));
    window.__KORVANE_EVENT__!("pty://data", { key: "k" });
    expect(got).toEqual([{ key: "k" }]);
    expect(FakeSocket.all).toEqual([]);
  });
});
