// Renaming with an optimistic name: the new name shows at once and stays while
// the session takes it, for at most ten seconds.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { cleanName, knownName, renameOutcome, type ActionRow, type PendingRename } from "./model";

/** The row as it reads once the session has taken `name`. */
export function withName<R extends ActionRow>(a: R, name: string): R {
  return { ...a, name, ...(a.cli ? { cli: { ...a.cli, name } } : {}) };
}

export function useRename<R extends ActionRow>(
  agents: readonly R[],
  now: number,
  onRenamed: (agent: R, old: string, name: string) => void,
  onError: (text: string) => void,
) {
  const [editing, setEditing] = useState<string | null>(null);
  const [pending, setPending] = useState<ReadonlyMap<string, PendingRename>>(() => new Map());
  const calls = useRef({ onRenamed, onError });
  calls.current = { onRenamed, onError };

  useEffect(() => {
    const start = (e: Event) => {
      const id = (e as CustomEvent).detail;
      if (typeof id === "string") setEditing(id);
    };
    window.addEventListener("korvane:rename", start);
    return () => window.removeEventListener("korvane:rename", start);
  }, []);

  useEffect(() => {
    if (!pending.size) return;
    const byId = new Map(agents.map((a) => [a.id, a]));
    const next = new Map(pending);
    for (const [id, p] of pending) {
      const row = byId.get(id);
      const outcome = renameOutcome(p, row, now);
      if (outcome === "wait") continue;
      next.delete(id);
      if (outcome === "failed" && row) {
        calls.current.onRenamed(row, p.name, p.old);
        calls.current.onError(`Could not rename ${p.old}: the session did not take the new name.`);
      }
    }
    if (next.size !== pending.size) setPending(next);
  }, [agents, now, pending]);

  const shown = useMemo(
    (): R[] =>
      pending.size
        ? agents.map((a) => {
            const p = pending.get(a.id);
            return p ? withName(a, p.name) : a;
          })
        : (agents as R[]),
    [agents, pending],
  );

  const commit = useCallback((agent: R, text: string) => {
    setEditing(null);
    const old = knownName(agent);
    const name = cleanName(text);
    if (!name || name === old) return;
    invoke("rename_session", { sessionId: agent.id, name }).then(
      () => {
        calls.current.onRenamed(agent, old, name);
        setPending((m) => new Map(m).set(agent.id, { name, old, at: Date.now() }));
      },
      (e: unknown) => calls.current.onError(String(e)),
    );
  }, []);
  return { agents: shown, editing, start: setEditing, cancel: () => setEditing(null), commit };
}
