// What each session action does and says, per window. The notices go through the
// window's toasts and the confirmations through its confirm dialog.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { useEvent } from "../../shell/useEvent";
import { handoffStart, isNotTrustedError, type TrustAsk } from "../handoff";
import type { ConfirmRequest } from "../parts";
import {
  clearedNotice,
  closeNotice,
  DESCRIPTIONS,
  forceNotice,
  knownName,
  markClosedByHand,
  removeNotice,
  trustFolder,
  type ActionRow,
} from "./model";
import { pickFolder } from "./pickFolder";

export type Notify = (text: string, tone?: "info" | "error", action?: { label: string; run: () => void }) => void;

export interface AgentActions {
  float(r: ActionRow): void;
  restart(r: ActionRow): void;
  rename(r: ActionRow): void;
  close(r: ActionRow): void;
  force(r: ActionRow): void;
  remove(r: ActionRow): void;
  closeAndRemove(r: ActionRow): void;
  resumeElsewhere(r: ActionRow): void;
  resume(r: ActionRow): void;
}

interface Options {
  rows: readonly ActionRow[];
  notify: Notify;
  confirm: (request: ConfirmRequest) => void;
}

const without = (set: ReadonlySet<string>, id: string): ReadonlySet<string> => {
  const next = new Set(set);
  next.delete(id);
  return next;
};

const jobLabels = (jobs: unknown): string[] =>
  Array.isArray(jobs)
    ? jobs
        .filter((j) => j && typeof j === "object" && (j as { status?: unknown }).status === "running")
        .map((j) => String((j as { label?: unknown }).label || "a background command"))
    : [];

export function useAgentActions({ rows, notify, confirm }: Options) {
  const [closing, setClosing] = useState<ReadonlySet<string>>(() => new Set());
  const [asks, setAsksState] = useState<TrustAsk[]>([]);
  const asksRef = useRef(asks);
  const setAsks = useCallback((f: (list: TrustAsk[]) => TrustAsk[]) => {
    asksRef.current = f(asksRef.current);
    setAsksState(asksRef.current);
  }, []);
  // "Close and Remove" sessions, with their row as it was when asked.
  const removeAfter = useRef(new Map<string, ActionRow>());
  const latest = useRef(rows);
  latest.current = rows;
  const fail = useCallback((e: unknown) => notify(String(e), "error"), [notify]);

  const remove = useCallback(
    (r: ActionRow) =>
      void invoke("agent_remove", { sessionId: r.id }).then(
        (files) => notify(removeNotice(r.name, r.id, Array.isArray(files) ? files : [])),
        fail,
      ),
    [notify, fail],
  );

  // A close shows from the click until the session reads "ended" (or leaves the
  // list): a stopped job's session still reads idle for a while after its process
  // is gone. A "Close and Remove" removes the session once the CLI drops it.
  useEffect(() => {
    const byId = new Map(rows.map((r) => [r.id, r]));
    setClosing((cur) => {
      const next = new Set(
        [...cur].filter((id) => {
          const r = byId.get(id);
          return !!r && r.status !== "ended";
        }),
      );
      return next.size === cur.size ? cur : next;
    });
    for (const [id, asked] of [...removeAfter.current]) {
      const r = byId.get(id);
      if (!r?.cli) {
        removeAfter.current.delete(id);
        remove(r ?? asked);
      }
    }
  }, [rows, remove]);

  const ask = useCallback(
    (a: TrustAsk, replace = false) =>
      setAsks((list) => [...(replace ? list.filter((x) => x.sessionId !== a.sessionId) : list), a]),
    [setAsks],
  );

  const actions = useMemo<AgentActions>(() => {
    const resumeElsewhere = async (r: ActionRow) => {
      const name = knownName(r);
      const to = await pickFolder(`Resume ${r.name} in…`, r.cwd);
      if (!to || to === r.cwd) return;
      markClosedByHand(r.id, false);
      invoke("agent_resume_elsewhere", { sessionId: r.id, name, from: r.cwd, to }).then(
        () => notify(`${r.name} goes on in ${to}.`),
        (e: unknown) => {
          const text = String(e);
          if (isNotTrustedError(text))
            ask({ sessionId: r.id, name: r.name, folder: trustFolder(text, to), retry: () => void reopen(r, to) });
          else notify(`${r.name} did not reopen: ${text}`, "error");
        },
      );
    };
    const reopen = (r: ActionRow, to: string) =>
      invoke("agent_resume_elsewhere", { sessionId: r.id, name: knownName(r), from: r.cwd, to }).then(
        () => notify(`${r.name} goes on in ${to}.`),
        (e: unknown) => notify(`${r.name} did not reopen: ${String(e)}`, "error"),
      );
    return {
      float: (r) => void invoke("float_open", { sessionId: r.id, title: r.name }).catch(fail),
      restart: (r) => {
        const s = r.session as { jobs?: unknown } | null | undefined;
        const labels = jobLabels(s?.jobs);
        confirm({
          title: `Restart ${r.name} to update?`,
          body:
            `It moves to Claude Code ${r.update?.to ?? "as installed"} when its current turn ends. The conversation and its context stay.` +
            (labels.length ? ` Still running, and they keep running: ${labels.join(", ")}.` : ""),
          action: "Restart",
          run: async () => void (await invoke("agent_restart", { sessionId: r.id }).catch(fail)),
        });
      },
      rename: (r) => window.dispatchEvent(new CustomEvent("korvane:rename", { detail: r.id })),
      close: (r) => {
        if (r.codex) {
          invoke("codex_stop", { id: r.id }).then(
            () => notify(`${r.name} stopped. Open its terminal to resume it.`),
            fail,
          );
          return;
        }
        markClosedByHand(r.id, true);
        setClosing((c) => new Set(c).add(r.id));
        invoke("agent_close", { sessionId: r.id }).then(
          (answer) => notify(closeNotice(r.name, answer)),
          (e: unknown) => {
            setClosing((c) => without(c, r.id));
            fail(e);
          },
        );
      },
      force: (r) =>
        confirm({
          title: `Force quit ${r.name}?`,
          body: `${DESCRIPTIONS.force} The conversation is kept up to the last saved message and can be resumed.`,
          action: "Force Quit",
          run: async () => {
            markClosedByHand(r.id, true);
            await invoke("agent_force_quit", { sessionId: r.id }).then((a) => notify(forceNotice(r.name, a)), fail);
          },
        }),
      remove: (r) => {
        if (r.codex) invoke("codex_remove", { id: r.id }).then(() => notify(`${r.name} removed.`), fail);
        else remove(r);
      },
      closeAndRemove: (r) => {
        removeAfter.current.set(r.id, r);
        setClosing((c) => new Set(c).add(r.id));
        invoke("agent_close", { sessionId: r.id }).then(
          (answer) => {
            if (answer === "requested") notify(`${r.name} closes after its current turn, then leaves the list.`);
          },
          (e: unknown) => {
            removeAfter.current.delete(r.id);
            setClosing((c) => without(c, r.id));
            fail(e);
          },
        );
      },
      resumeElsewhere: (r) => void resumeElsewhere(r),
      resume: (r) => {
        markClosedByHand(r.id, false);
        handoffStart(r.id, knownName(r), r.cwd).catch(fail);
      },
    };
  }, [notify, fail, confirm, remove, ask]);

  const trustError = useCallback(
    (sessionId: string, error: string) => {
      const r = latest.current.find((x) => x.id === sessionId);
      ask({ sessionId, name: r?.name ?? "The session", folder: trustFolder(error, r?.cwd ?? "") }, true);
    },
    [ask],
  );

  useEvent("korvane://restart-done", (p) => {
    const { sessionId, error } = (p ?? {}) as { sessionId?: string; error?: string | null };
    if (typeof sessionId !== "string") return;
    const name = latest.current.find((x) => x.id === sessionId)?.name ?? "The session";
    if (error && isNotTrustedError(error)) trustError(sessionId, error);
    else if (error) notify(`${name} did not restart: ${error}`, "error");
    else notify(`${name} restarted on the installed Claude Code.`);
  });
  useEffect(() => {
    const onTip = (e: Event) => {
      const d = (e as CustomEvent).detail;
      const r = latest.current[0];
      if (typeof d === "string" && d.startsWith("restart-trust:") && r)
        ask({ sessionId: r.id, name: r.name, folder: d.slice("restart-trust:".length) });
    };
    window.addEventListener("korvane:tip", onTip);
    return () => window.removeEventListener("korvane:tip", onTip);
  }, [ask]);

  const trustRetry = useCallback(() => {
    const list = asksRef.current;
    const folder = list[0]?.folder;
    for (const a of list.filter((x) => x.folder === folder)) {
      if (a.retry) a.retry();
      else invoke("agent_restart", { sessionId: a.sessionId }).catch(fail);
    }
    setAsks((l) => l.filter((a) => a.folder !== folder));
  }, [fail, setAsks]);
  const trustCancel = useCallback(() => setAsks((list) => list.slice(1)), [setAsks]);

  const clearEnded = useCallback(() => {
    const ended = latest.current.filter((r) => !r.cli && r.status === "ended");
    if (!ended.length) {
      notify("No ended sessions to clear.");
      return;
    }
    const n = ended.length;
    confirm({
      title: `Clear ${n} ended session${n === 1 ? "" : "s"}?`,
      body: "They leave the list. Their conversations stay on disk and can be resumed with claude --resume.",
      action: "Clear",
      run: async () => {
        for (const r of ended) await invoke("agent_remove", { sessionId: r.id }).catch(() => {});
        notify(clearedNotice(n));
      },
    });
  }, [notify, confirm]);

  return { actions, closing, trustAsk: asks[0] ?? null, trustRetry, trustCancel, clearEnded, notify };
}
