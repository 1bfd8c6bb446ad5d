// Typing a slash command into an agent's prompt: straight into its terminal
// when the plugin's record is too old to be trusted to do it, else through the
// plugin (`fill_session`).
import { useEffect, useState } from "react";
import { invoke } from "../../shell/commands";
import { devEnvOnce } from "../../shell/devEnv";
import type { AgentRow } from "../agents";
import { focusTerminal, writeToTerminal } from "../terminal";

/** A record older than this cannot be counted on to have a plugin that types for us. */
export const STALE_RECORD_MS = 180_000;

/** Whether this page may attach to terminals: always, except in preview mode without its attach switch. */
export function useAttachAllowed(): boolean {
  const [allowed, setAllowed] = useState(false);
  useEffect(() => {
    let live = true;
    void devEnvOnce().then((env) => live && setAllowed(!env.preview || !!env.attach));
    return () => {
      live = false;
    };
  }, []);
  return allowed;
}

/** The agent's terminal can be shown in this pane. */
export function attachableHere(r: AgentRow, allowed: boolean): boolean {
  return allowed && r.attachable && r.live;
}

/** A running agent whose terminal is here and whose record is missing, ended or stale gets the text directly. */
export function writesDirectly(r: AgentRow, here: boolean, now: number): boolean {
  if (!r.cli || !here) return false;
  const s = r.session;
  return !s || s.status === "ended" || now - (s.updatedAt ?? 0) > STALE_RECORD_MS;
}

export interface FillContext {
  agent: AgentRow;
  here: boolean;
  now: number;
  showTerminal: () => void;
  onNotice: (text: string) => void;
  onError: (text: string) => void;
}

export async function fillPrompt(c: FillContext, text: string): Promise<void> {
  const r = c.agent;
  if (writesDirectly(r, c.here, c.now) && writeToTerminal(r.id, text)) {
    c.showTerminal();
    return;
  }
  try {
    await invoke("fill_session", { sessionId: r.id, text });
  } catch (e) {
    c.onError(`Could not type ${text.trim()}: ${String(e)}`);
    return;
  }
  if (c.here) {
    c.showTerminal();
    focusTerminal(r.id);
  } else c.onNotice(`Typed ${text.trim()} in its terminal window.`);
}
