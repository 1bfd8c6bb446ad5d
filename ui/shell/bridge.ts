// The page's bridge to the core: commands with replies, events from the core, and
// the hosts' own operations (names beginning "host:"). Two transports:
// - desktop: the WebKit message handler "korvane" (postMessage answers a promise),
//   events arriving through window.__KORVANE_EVENT__;
// - browser: a WebSocket to /bridge?window=<label>, logged in with the token from
//   the URL fragment (kept in sessionStorage for reloads). The token never
//   crosses the wire: the core first proves it holds it, then the page does (see
//   logIn), and nothing the page queued goes to a server that has not.

import { StreamFrames } from "./streamFrames";

export type Unlisten = () => void;
type Handler = (payload: unknown) => void;

interface WebKitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, WebKitHandler | undefined> };
    __KORVANE_EVENT__?: (name: string, payload: unknown) => void;
    __KORVANE_LABEL__?: string;
    __KORVANE_FLOAT__?: string;
  }
}

const TOKEN_KEY = "korvane.token";
const LABEL_KEY = "korvane.window";

const listeners = new Map<string, Set<Handler>>();

function deliver(name: string, payload: unknown): void {
  for (const handler of [...(listeners.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(err);
    }
  }
  if (name === "host:open-window") openWindowTab(payload);
  // A browser closes only the tabs a script opened; others stay as they are.
  if (name === "host:close-window" && transportKind() === "socket") window.close();
}

/** Listens for a core event; returns the function that stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const h = handler as Handler;
  set.add(h);
  return () => {
    set!.delete(h);
  };
}

function webkitHandler(): WebKitHandler | undefined {
  return window.webkit?.messageHandlers?.korvane;
}

export function transportKind(): "webkit" | "socket" {
  return webkitHandler() ? "webkit" : "socket";
}

interface Fragment {
  token?: string;
  window?: string;
}

function readFragment(hash = location.hash): Fragment {
  const params = new URLSearchParams(hash.replace(/^#/, ""));
  return { token: params.get("token") ?? undefined, window: params.get("window") ?? undefined };
}

// Takes the token and label out of the fragment, so they survive reloads of
// this tab without staying visible in the address bar: at start, and again
// when a new address is pasted into the tab (only the fragment changes then).
function takeFragment(hash = location.hash): Fragment {
  const frag = readFragment(hash);
  if (frag.token) sessionStorage.setItem(TOKEN_KEY, frag.token);
  if (frag.window) sessionStorage.setItem(LABEL_KEY, frag.window);
  if (frag.token || frag.window) history.replaceState(null, "", location.pathname + location.search);
  return frag;
}

function socketSession(): { token: string | null; label: string } {
  takeFragment();
  return { token: sessionStorage.getItem(TOKEN_KEY), label: sessionStorage.getItem(LABEL_KEY) ?? "main" };
}

let session: { token: string | null; label: string } | null = null;
function socketState() {
  return (session ??= socketSession());
}

/** The label of this window: "main", or "float-…" for secondary windows. */
export function windowLabel(): string {
  if (webkitHandler()) return window.__KORVANE_LABEL__ ?? "main";
  return socketState().label;
}

/** The id of a secondary window (session id, "grid-…" or "view-…"), or null. */
export function windowId(): string | null {
  if (typeof window.__KORVANE_FLOAT__ === "string" && window.__KORVANE_FLOAT__) return window.__KORVANE_FLOAT__;
  const label = windowLabel();
  return label.startsWith("float-") && label.length > 6 ? label.slice(6) : null;
}

// --- WebSocket transport -------------------------------------------------

export const RESTARTED_TEXT = "Could not reach Korvane at this address";
/** How long the page retries in silence before saying the address may have changed. */
export const LOST_AFTER_MS = 10000;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** The browser host's link to the core: up; lost and being retried; retried
 *  for a while without an answer (Korvane may run on another address); or
 *  refused: what answers on this address did not prove it holds this tab's
 *  token (Korvane restarted with another, or another program took the port). */
export type Connection = "connected" | "reconnecting" | "lost" | "restarted";

let connection: Connection = "connected";
const connectionListeners = new Set<(c: Connection) => void>();

function setConnection(next: Connection): void {
  if (connection === next) return;
  connection = next;
  for (const l of [...connectionListeners]) l(next);
}

export function connectionState(): Connection {
  return connection;
}

/** Follows the connection; returns the function that stops following. */
export function onConnection(listener: (c: Connection) => void): Unlisten {
  connectionListeners.add(listener);
  return () => {
    connectionListeners.delete(listener);
  };
}

/** The longest wait between two attempts to reach a core that went away. */
export const MAX_RETRY_MS = 2000;

export function retryDelay(attempt: number): number {
  return Math.min(MAX_RETRY_MS, 250 * 2 ** attempt);
}

const HEX64 = /^[0-9a-f]{64}$/;

function hex(bytes: ArrayBuffer | Uint8Array): string {
  return [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

/** The login's proofs: HMAC-SHA256 keyed with the token over who signs, the
 *  port the page connected to and both nonces (the core's side is
 *  platform/web/login_proof.cpp). */
export async function loginProof(
  who: "korvane core" | "korvane page",
  token: string,
  port: string,
  pageNonce: string,
  coreNonce: string,
): Promise<string> {
  const enc = new TextEncoder();
  const key = await crypto.subtle.importKey("raw", enc.encode(token), { name: "HMAC", hash: "SHA-256" }, false, [
    "sign",
  ]);
  return hex(await crypto.subtle.sign("HMAC", key, enc.encode(`${who}\n${port}\n${pageNonce}\n${coreNonce}`)));
}

function defaultPort(): string {
  return location.port || (location.protocol === "https:" ? "443" : "80");
}

class SocketBridge {
  private socket: WebSocket | null = null;
  private open = false;
  private nextId = 1;
  private pending = new Map<number, Pending>();
  private outbox: string[] = [];
  private retry = 0;
  private refused = false;
  private lostTimer: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private hello = "";
  private challenged: WebSocket | null = null;
  // The output stream the core offered this connection (see OutputStream), and
  // the socket's messages held until a stream that ended has been read to its end.
  private stream: OutputStream | null = null;
  private heldForStream: string[] | null = null;
  artifactKey = "";

  constructor(
    private token: string | null,
    private label: string,
  ) {}

  private connect(): void {
    if (this.socket || this.refused) return;
    const proto = location.protocol === "https:" ? "wss:" : "ws:";
    const ws = new WebSocket(`${proto}//${location.host}/bridge?window=${encodeURIComponent(this.label)}`);
    this.socket = ws;
    ws.onopen = () => {
      // Only a nonce: the token is not sent before the server has shown it holds it.
      this.hello = hex(crypto.getRandomValues(new Uint8Array(32)));
      ws.send(JSON.stringify({ hello: this.hello }));
    };
    ws.onmessage = (ev) => {
      if (this.socket !== ws) return;
      if (this.open) this.receive(ws, String(ev.data));
      else if (this.challenged !== ws) {
        // One challenge a connection: anything more before the login ends is not read.
        this.challenged = ws;
        void this.logIn(ws, String(ev.data));
      }
    };
    ws.onclose = () => {
      if (this.socket !== ws) return;
      this.socket = null;
      this.open = false;
      this.dropStream();
      // Calls told they failed are not sent later on another connection.
      this.outbox.length = 0;
      this.failPending("The connection to Korvane was lost.");
      // Once it has said the address may have changed, a later failed try does not take that back.
      if (connection !== "lost") setConnection("reconnecting");
      this.lostTimer ??= setTimeout(() => {
        if (connection === "reconnecting") setConnection("lost");
      }, LOST_AFTER_MS);
      // The core may come back on the same address (a restart with a kept
      // address, or a blip): try again, backing off up to a short bound.
      this.retryTimer = setTimeout(() => this.connect(), retryDelay(this.retry++));
    };
  }

  // The server's challenge: the page answers (and sends what it queued) only
  // when the server's proof is right for this tab's token and address.
  private async logIn(ws: WebSocket, text: string): Promise<void> {
    let msg: { challenge?: unknown; proof?: unknown };
    try {
      msg = JSON.parse(text);
    } catch {
      msg = {};
    }
    const token = this.token ?? "";
    const port = defaultPort();
    const { challenge, proof } = msg;
    const proven =
      token !== "" &&
      typeof challenge === "string" &&
      typeof proof === "string" &&
      HEX64.test(challenge) &&
      proof === (await loginProof("korvane core", token, port, this.hello, challenge));
    if (this.socket !== ws) return;
    if (!proven) {
      this.refuse(ws);
      return;
    }
    ws.send(JSON.stringify({ answer: await loginProof("korvane page", token, port, this.hello, challenge) }));
    if (this.socket !== ws) return;
    this.open = true;
    this.retry = 0;
    this.clearTimers();
    setConnection("connected");
    for (const m of this.outbox.splice(0)) ws.send(m);
  }

  // What answers here does not hold this tab's token: nothing more goes to it,
  // and it is not tried again (a new address or token must come from the user).
  private refuse(ws: WebSocket): void {
    this.socket = null;
    this.dropStream();
    ws.close();
    this.refused = true;
    this.clearTimers();
    this.outbox.length = 0;
    this.failPending(RESTARTED_TEXT);
    setConnection("restarted");
  }

  private failPending(why: string): void {
    for (const p of this.pending.values()) p.reject(why);
    this.pending.clear();
  }

  private clearTimers(): void {
    if (this.lostTimer) clearTimeout(this.lostTimer);
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.lostTimer = this.retryTimer = null;
  }

  /** A new token pasted into the tab: the old link ends and the new one is tried at once. */
  useToken(token: string): void {
    this.token = token;
    const ws = this.socket;
    this.socket = null;
    this.open = false;
    this.dropStream();
    this.outbox.length = 0;
    ws?.close();
    this.refused = false;
    this.retry = 0;
    this.clearTimers();
    this.failPending("The connection to Korvane was lost.");
    this.connect();
  }

  private receive(ws: WebSocket, text: string): void {
    if (this.heldForStream) {
      this.heldForStream.push(text);
      return;
    }
    let msg: {
      id?: number;
      ok?: unknown;
      error?: string;
      event?: string;
      payload?: unknown;
      artifactKey?: unknown;
      streamKey?: unknown;
      streamOpen?: unknown;
      streamClosed?: unknown;
    };
    try {
      msg = JSON.parse(text);
    } catch {
      return;
    }
    if (typeof msg.artifactKey === "string") {
      this.artifactKey = msg.artifactKey;
      return;
    }
    if (typeof msg.streamKey === "string") {
      this.openStream(ws, msg.streamKey);
      return;
    }
    if (msg.streamOpen === true) {
      // What the stream carries follows everything the socket carried so far.
      this.stream?.takeOver();
      return;
    }
    if (msg.streamClosed === true) {
      // What the socket carries from here follows everything on the stream.
      if (this.stream) this.heldForStream = [];
      return;
    }
    if (typeof msg.event === "string") {
      deliver(msg.event, msg.payload ?? null);
      return;
    }
    if (typeof msg.id !== "number") return;
    const p = this.pending.get(msg.id);
    if (!p) return;
    this.pending.delete(msg.id);
    if ("error" in msg) p.reject(msg.error);
    else p.resolve(msg.ok ?? null);
  }

  private openStream(ws: WebSocket, key: string): void {
    this.stream?.abort();
    const stream = new OutputStream(key, (ended) => {
      if (this.stream === stream) this.stream = null;
      if (this.socket !== ws) return;
      if (!ended) {
        // Output may have been lost on the way: the link starts afresh.
        ws.close();
        return;
      }
      const held = this.heldForStream ?? [];
      this.heldForStream = null;
      for (const text of held) this.receive(ws, text);
    });
    this.stream = stream;
  }

  private dropStream(): void {
    this.stream?.abort();
    this.stream = null;
    this.heldForStream = null;
  }

  request(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    if (this.refused) return Promise.reject(RESTARTED_TEXT);
    this.connect();
    const id = this.nextId++;
    const text = JSON.stringify({ id, cmd, args });
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      if (this.open && this.socket) this.socket.send(text);
      else this.outbox.push(text);
    });
  }

  start(): void {
    this.connect();
  }
}

let streamGate: (() => Promise<void> | undefined) | null = null;

/** What the output stream waits for before it reads more: the stream comes
 *  faster than a terminal parses, and output waiting in the page is held
 *  there rather than by the core, which stops the program while it waits. */
export function gateStreamedOutput(gate: () => Promise<void> | undefined): void {
  streamGate = gate;
}

/** A streamed response from the core carrying terminal output and the events
 *  that follow it: messages of a 4-byte big-endian length and their JSON text
 *  (platform/web/page_stream.h). The browser takes it far faster than socket
 *  messages. Its events wait until the socket says the stream takes over. */
class OutputStream {
  private readonly controller = new AbortController();
  private held: { event: string; payload: unknown }[] | null = [];
  // How it ended, while its events still wait to take over.
  private endedWhole: boolean | null = null;

  constructor(
    key: string,
    private readonly ended: (whole: boolean) => void,
  ) {
    void this.read(key);
  }

  takeOver(): void {
    const held = this.held ?? [];
    this.held = null;
    for (const m of held) deliver(m.event, m.payload);
    if (this.endedWhole !== null) this.ended(this.endedWhole);
  }

  abort(): void {
    this.controller.abort();
  }

  private emit(text: string): void {
    const msg = JSON.parse(text) as { event?: unknown; payload?: unknown };
    if (typeof msg.event !== "string") return;
    if (this.held) this.held.push({ event: msg.event, payload: msg.payload ?? null });
    else deliver(msg.event, msg.payload ?? null);
  }

  private async read(key: string): Promise<void> {
    let whole = false;
    try {
      const res = await fetch(`/bridge/stream?key=${encodeURIComponent(key)}`, {
        signal: this.controller.signal,
        cache: "no-store",
      });
      if (!res.ok || !res.body) throw new Error("no stream");
      const reader = res.body.getReader();
      const frames = new StreamFrames();
      const emit = (text: string) => this.emit(text);
      for (;;) {
        const wait = streamGate?.();
        if (wait) await wait;
        const { done, value } = await reader.read();
        if (done) break;
        frames.push(value, emit);
      }
      whole = !frames.partial;
    } catch {
      whole = false;
    }
    if (this.controller.signal.aborted) return;
    if (whole && this.held) this.endedWhole = true;
    else this.ended(whole);
  }
}

let socketBridge: SocketBridge | null = null;
function socket(): SocketBridge {
  if (!socketBridge) {
    const s = socketState();
    socketBridge = new SocketBridge(s.token, s.label);
  }
  return socketBridge;
}

// --- Host operations the browser answers itself ----------------------------

const OPEN_URL_SCOPE = [/^mailto:/, /^tel:/, /^http:\/\//, /^https:\/\//];

function browserHostCall(op: string, args: Record<string, unknown>): Promise<unknown> | undefined {
  switch (op) {
    case "set_title":
      document.title = String(args.title ?? "");
      return Promise.resolve(null);
    case "title":
      return Promise.resolve(document.title);
    case "start_drag":
    case "toggle_maximize":
      return Promise.resolve(null);
    case "is_focused":
      return Promise.resolve(document.hasFocus());
    case "open_url": {
      const url = String(args.url ?? "");
      if (!OPEN_URL_SCOPE.some((re) => re.test(url))) return Promise.reject(`Not allowed to open url ${url}`);
      return openTab(url) ? Promise.resolve(null) : Promise.reject(BLOCKED_TAB);
    }
    default:
      return undefined;
  }
}

const BLOCKED_TAB = "The browser blocked the new tab: allow pop-ups for this page and try again.";

// A web page in a tab of its own that cannot reach back into this one.
function openTab(url: string): boolean {
  const opened = window.open(url, "_blank");
  if (!opened) return false;
  opened.opener = null;
  return true;
}

// A window the core opened, in the browser: a web page (the in-app browser's
// link) opens as itself; a window of ours as a new tab of the same page.
function openWindowTab(payload: unknown): void {
  if (transportKind() !== "socket") return;
  const p = payload as { label?: unknown; url?: unknown } | null;
  if (!p || typeof p.label !== "string") return;
  const url = typeof p.url === "string" ? p.url : "";
  if (/^https?:\/\//.test(url)) {
    if (!openTab(url)) window.dispatchEvent(new CustomEvent("korvane:open-blocked", { detail: url }));
    return;
  }
  const frag = new URLSearchParams({ window: p.label, token: socketState().token ?? "" });
  const opened = window.open(`${location.origin}/#${frag.toString()}`, "_blank");
  if (!opened) window.dispatchEvent(new CustomEvent("korvane:open-window", { detail: p.label }));
}

// The browser's clipboard is the one the user pastes from; the core keeps its
// copy too, for the pastes the page asks of it.
async function copyInBrowser(args: Record<string, unknown>): Promise<unknown> {
  const text = String(args.text ?? "");
  if (!navigator.clipboard?.writeText) throw "This browser offers the page no clipboard.";
  try {
    await navigator.clipboard.writeText(text);
  } catch (err) {
    throw `The browser refused the copy: ${err instanceof Error ? err.message : String(err)}`;
  }
  return socket().request("copy_text", args);
}

// --- Public calls ---------------------------------------------------------

/** Runs a core command; rejects with the command's error sentence. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = webkitHandler();
  if (handler) {
    // The desktop host answers the JSON text of {ok} or {error}; an error is the
    // plain sentence.
    return handler.postMessage({ cmd, args }).then((reply) => {
      const r = (typeof reply === "string" ? JSON.parse(reply) : (reply ?? {})) as { ok?: unknown; error?: unknown };
      if ("error" in r) throw r.error;
      return (r.ok ?? null) as T;
    });
  }
  if (cmd.startsWith("host:")) {
    const local = browserHostCall(cmd.slice(5), args);
    if (local) return local as Promise<T>;
  }
  if (cmd === "copy_text") return copyInBrowser(args) as Promise<T>;
  return socket().request(cmd, args) as Promise<T>;
}

/** A host operation (window title, drag, dialogs, notifications, opener). */
export function hostCall<T = unknown>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`host:${op}`, args);
}

/** Sends an event to every window, or to the window with `target` as label. */
export function emit(event: string, payload: unknown, target?: string): Promise<void> {
  return hostCall<void>("emit", target === undefined ? { event, payload } : { event, payload, target });
}

/** The address under which the page loads an artifact file (an absolute path). */
export function artifactUrl(path: string): string {
  const encoded = path.split("/").map(encodeURIComponent).join("/");
  if (webkitHandler()) return `korvane-artifact://localhost${encoded}`;
  // The run's artifact key, which the core gave after the login: never the token,
  // which would reach whatever holds the port once this run has ended.
  return `/artifacts${encoded}?key=${encodeURIComponent(socket().artifactKey)}`;
}

/** Connects early (browser) and installs the desktop host's event entry. */
export function startBridge(): void {
  window.__KORVANE_EVENT__ = deliver;
  if (webkitHandler()) return;
  socket().start();
  window.addEventListener("hashchange", (ev) => {
    const frag = takeFragment(new URL(ev.newURL).hash);
    if (!frag.token) return;
    socketState().token = frag.token;
    socket().useToken(frag.token);
  });
}
