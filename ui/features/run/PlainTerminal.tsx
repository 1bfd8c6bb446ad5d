// A text-only terminal for run actions: opens the key's terminal once per page
// and shows its output. The pane hands the Run tab the full emulator instead
// when it has one; both take the same props.
import { useLayoutEffect, useState } from "react";
import stripAnsi from "strip-ansi";
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";

export interface TerminalProps {
  agentKey: string;
  argv: string[];
  cwd: string;
  env?: [string, string][];
  className?: string;
}

interface Screen {
  text: string;
  ended: boolean;
  changed: Set<() => void>;
}
const screens = new Map<string, Screen>();
let hearing = false;

function hear() {
  if (hearing) return;
  hearing = true;
  listen("pty://data", (p) => {
    const s = screens.get(p.key);
    if (!s) return;
    s.text += typeof p.data === "string" ? p.data : "";
    s.changed.forEach((f) => f());
  });
  listen("pty://exit", (p) => {
    const s = screens.get(p.key);
    if (!s) return;
    s.ended = true;
    s.changed.forEach((f) => f());
  });
}

// Control sequences and carriage returns carry no meaning in a text view.
const plain = (t: string) => stripAnsi(t).replace(/\r/g, "");

export function PlainTerminal(p: TerminalProps) {
  const [, redraw] = useState(0);
  useLayoutEffect(() => {
    hear();
    let s = screens.get(p.agentKey);
    if (!s) {
      s = { text: "", ended: false, changed: new Set() };
      screens.set(p.agentKey, s);
      invoke("pty_open", { key: p.agentKey, argv: p.argv, cwd: p.cwd, cols: 120, rows: 30, env: p.env ?? null }).catch(
        (e: unknown) => {
          s!.text += `${String(e)}\n`;
          s!.ended = true;
          s!.changed.forEach((f) => f());
        },
      );
    }
    const f = () => redraw((n) => n + 1);
    s.changed.add(f);
    return () => void s!.changed.delete(f);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.agentKey]);
  const s = screens.get(p.agentKey);
  return (
    <pre
      data-terminal={p.agentKey}
      className={`overflow-auto bg-term p-3 text-left font-mono text-[12px] whitespace-pre-wrap text-white ${p.className ?? ""}`}
    >
      {plain(s?.text ?? "")}
      {s?.ended && <span className="text-white/50">{"\n"}[process ended]</span>}
    </pre>
  );
}

/** Forgets a stopped terminal, so starting the action again opens a new one. */
export function forgetTerminal(key: string): void {
  screens.delete(key);
}
