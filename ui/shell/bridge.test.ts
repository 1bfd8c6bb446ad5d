// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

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
    ws.onopen!();
    expect(JSON.parse(ws.sent[0])).toEqual({ token: "abc123" });
    const [ra, rb] = ws.sent.slice(1).map((t) => JSON.parse(t));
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
    ws.onopen!();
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
    ws.onopen!();
    expect(JSON.parse(ws.sent[0])).toEqual({ token: "keep" });
    expect(again.windowLabel()).toBe("main");
    expect(again.windowId()).toBeNull();
  });

  it("fails pending requests when the connection drops", async () => {
    vi.useFakeTimers();
    const bridge = await freshBridge();
    const ws = FakeSocket.all.length ? FakeSocket.all[0] : null;
    expect(ws).toBeNull();
    const pending = bridge.invoke("load_snapshot");
    FakeSocket.all[0].onopen!();
    FakeSocket.all[0].drop();
    await expect(pending).rejects.toBe("The connection to Korvane was lost.");
    vi.advanceTimersByTime(300);
    expect(FakeSocket.all.length).toBe(2);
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

  it("builds artifact addresses with the token", async () => {
    history.replaceState(null, "", "/#token=tk");
    const bridge = await freshBridge();
    expect(bridge.artifactUrl("/home/a b/x.png")).toBe("/artifacts/home/a%20b/x.png?token=tk");
  });
});

describe("connection to the core", () => {
  async function connected(token = "t") {
    history.replaceState(null, "", `/#token=${token}`);
    const bridge = await freshBridge();
    const states: string[] = [];
    bridge.onConnection((c) => states.push(c));
    bridge.startBridge();
    FakeSocket.all[0].onopen!();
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
    back.onopen!();
    expect(bridge.connectionState()).toBe("connected");
    expect(states).toEqual(["reconnecting", "connected"]);
    // A call made while down waits for the new socket, after the token.
    expect(JSON.parse(back.sent[0])).toEqual({ token: "t" });
    const req = JSON.parse(back.sent[1]);
    back.serverSends({ id: req.id, ok: 1 });
    await expect(queued).resolves.toBe(1);
    vi.useRealTimers();
  });

  it.each([
    ["a refused token", 1008, "", "restarted"],
    ["another policy close", 1008, "message too big", "reconnecting"],
    ["a lost core", 1006, "", "reconnecting"],
  ])("%s leaves the state %s", async (_, code, reason, want) => {
    vi.useFakeTimers();
    const { bridge, ws } = await connected();
    const pending = bridge.invoke("load_snapshot");
    ws.drop(code, reason);
    expect(bridge.connectionState()).toBe(want);
    await expect(pending).rejects.toBe(
      want === "restarted" ? bridge.RESTARTED_TEXT : "The connection to Korvane was lost.",
    );
    vi.advanceTimersByTime(10 * bridge.MAX_RETRY_MS);
    // A refused token is not tried again: it will not become right.
    expect(FakeSocket.all.length > 1).toBe(want !== "restarted");
    if (want === "restarted") await expect(bridge.invoke("dev_env")).rejects.toBe(bridge.RESTARTED_TEXT);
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
    await vi.waitFor(() => expect(ws.sent.length).toBe(2));
    const req = JSON.parse(ws.sent[1]);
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
