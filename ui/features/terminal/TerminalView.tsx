import "@xterm/xterm/css/xterm.css";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { classNames } from "../../shell/format";
import { transportKind } from "../../shell/bridge";
import {
  entryFor,
  fitSoon,
  focusTerminal,
  getOrCreateEntry,
  installListeners,
  pasteDropped,
  startRun,
  tryGpu,
} from "./registry";

const NOTE_MS = 8000;

interface Props {
  agentKey: string;
  argv: string[];
  cwd: string;
  className?: string;
  onCloseSession?: () => void;
  /** The process the view attaches to; a new one, once the old run ended, is attached to by itself. */
  instance?: number;
  env?: [string, string][];
  /** What the view says once its process ended, for a run that is not an attached session. */
  endNote?: string;
  /** A program whose run ended is started again when the view opens (Codex resumes its conversation). */
  restartOnOpen?: boolean;
}

// A view that appears (its code loads on first use, so a moment after it was
// asked for) takes the keyboard, unless the user holds it elsewhere: typing in a
// field, choosing in a menu or dialog, or moving a list item with the keyboard.
function focusHeldElsewhere(box: HTMLElement | null): boolean {
  const now = document.activeElement;
  if (!now || now === document.body || box?.contains(now)) return false;
  if (
    now.matches('input, textarea:not(.xterm-helper-textarea), select, [contenteditable="true"], [aria-pressed="true"]')
  )
    return true;
  const holder = now.closest('[role="menu"], [role="dialog"], [role="listbox"]');
  return !!holder && !(box && holder.contains(box));
}

/** The live terminal of one key; the emulator outlives the view. */
export function TerminalView(p: Props) {
  const box = useRef<HTMLDivElement>(null);
  const props = useRef(p);
  useLayoutEffect(() => {
    props.current = p;
  });
  const [exited, setExited] = useState(false);
  const [left, setLeft] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [note, setNote] = useState(false);
  const [hookTrust, setHookTrust] = useState(false);
  useEffect(() => {
    if (!note) return;
    const t = setTimeout(() => setNote(false), NOTE_MS);
    return () => clearTimeout(t);
  }, [note]);

  useEffect(() => {
    installListeners();
    const key = p.agentKey;
    const e = getOrCreateEntry(key);
    e.onExit = () => setExited(true);
    e.onLeft = () => setLeft(true);
    setExited(e.exited);
    setLeft(e.left);
    box.current?.appendChild(e.el);
    const frame = requestAnimationFrame(() => {
      try {
        e.fit.fit();
      } catch {
        // measured again by the next refit
      }
      if (e.el.offsetWidth > 0) void tryGpu(e);
      if (!e.spawned) void startRun(key, props.current);
      else if (e.exited && !e.left && props.current.restartOnOpen) reattach();
      if (!focusHeldElsewhere(box.current)) e.term.focus();
    });
    // Codex reports its state in an OSC 7501 sequence; at start it may hold on a
    // question about the hooks Korvane hands it, which nothing else shows.
    const state = e.term.parser.registerOscHandler(7501, (data) => {
      setHookTrust(/(^|:)state=blocked(:|$)/.test(data) && /(^|:)id=startup\/hooks(:|$)/.test(data));
      return false;
    });
    const observer = new ResizeObserver(() => fitSoon(key));
    if (box.current) observer.observe(box.current);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
      state.dispose();
      e.onExit = undefined;
      e.onLeft = undefined;
      e.el.remove();
    };
    // Set up once per key; a restart on opening reads the props of that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.agentKey]);

  // A restarted agent (a new process) is reattached when its run had ended. A view
  // that attached before its process was listed is attached to the first one listed.
  useEffect(() => {
    const e = entryFor(p.agentKey);
    if (e && !exited && e.spawned && e.instance === undefined) e.instance = p.instance;
    if (e && exited && !left && e.spawned && p.instance !== undefined && p.instance !== e.instance) reattach();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.instance, exited, left, p.agentKey]);

  function reattach() {
    const e = entryFor(p.agentKey);
    if (!e) return;
    e.output.push("\r\n\x1b[2m— reattaching —\x1b[0m\r\n");
    setExited(false);
    setLeft(false);
    void startRun(p.agentKey, props.current);
    focusTerminal(p.agentKey);
  }

  function inside(ev: React.DragEvent): boolean {
    const r = box.current?.getBoundingClientRect();
    return !!r && ev.clientX >= r.left && ev.clientX <= r.right && ev.clientY >= r.top && ev.clientY <= r.bottom;
  }

  // The desktop host hands over the dropped paths itself (`host:drop`); a
  // browser tells a page only the files' names, so those are what is pasted.
  function drop(ev: React.DragEvent) {
    ev.preventDefault();
    setDragging(false);
    if (transportKind() === "webkit" || !inside(ev)) return;
    const names = [...(ev.dataTransfer?.files ?? [])].map((f) => f.name);
    if (names.length && pasteDropped(p.agentKey, names)) setNote(true);
  }

  return (
    <div
      className={classNames("relative h-full w-full overflow-hidden bg-term", p.className)}
      data-terminal={p.agentKey}
      onDragOver={(ev) => {
        ev.preventDefault();
        setDragging(inside(ev));
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={drop}
    >
      <div ref={box} className="absolute inset-0" />
      {note && (
        <div
          role="status"
          data-drop-note
          className="absolute inset-x-3 top-2 rounded-md border border-line bg-panel-2/95 px-3 py-1.5 text-xs text-ink-2 shadow"
        >
          A browser does not tell Korvane which folder dropped files are in: only their names were pasted.
        </div>
      )}
      {hookTrust && !exited && (
        <div
          role="status"
          data-hook-trust
          className="absolute inset-x-3 top-2 rounded-md border border-line bg-panel-2/95 px-3 py-1.5 text-xs text-ink-2 shadow"
        >
          Codex waits for you to trust Korvane’s hooks: choose “Trust all and continue” below, once for every agent.
        </div>
      )}
      {dragging && (
        <div className="pointer-events-none absolute inset-2 grid place-items-center rounded-lg border-2 border-dashed border-brand/60 bg-panel/60 text-sm text-ink-2">
          Drop to paste the path
        </div>
      )}
      {left ? (
        <div className="absolute inset-0 grid place-items-center bg-panel/90 text-center">
          <div className="max-w-sm space-y-2">
            <p className="font-semibold text-ink">You left this session</p>
            <p className="text-sm text-ink-3">
              It is still running in the background. Typing /exit in an attached session only closes the view, not the
              session.
            </p>
            <div className="flex justify-center gap-2">
              {p.onCloseSession && (
                <button
                  type="button"
                  className="rounded-md border border-line px-3 py-1 text-sm"
                  onClick={p.onCloseSession}
                >
                  Close session
                </button>
              )}
              <button type="button" className="rounded-md bg-brand-500 px-3 py-1 text-sm text-white" onClick={reattach}>
                Reattach
              </button>
            </div>
          </div>
        </div>
      ) : exited && p.restartOnOpen ? (
        <div className="absolute inset-x-0 bottom-0 flex items-center justify-between gap-2 border-t border-line bg-panel-2 px-3 py-2 text-sm text-ink-2">
          <span>Stopped. The conversation is kept: opening this terminal again resumes it.</span>
          <button type="button" className="rounded-md border border-line px-2 py-0.5" onClick={reattach}>
            Resume
          </button>
        </div>
      ) : exited && p.endNote !== undefined ? (
        <div className="absolute inset-x-0 bottom-0 border-t border-line bg-panel-2 px-3 py-2 text-sm text-ink-2">
          {p.endNote}
        </div>
      ) : (
        exited && (
          <div className="absolute inset-x-0 bottom-0 flex items-center justify-between gap-2 border-t border-line bg-panel-2 px-3 py-2 text-sm text-ink-2">
            <span>Detached from the session. It keeps running in Korvane.</span>
            <button type="button" className="rounded-md border border-line px-2 py-0.5" onClick={reattach}>
              Reattach
            </button>
          </div>
        )
      )}
    </div>
  );
}
