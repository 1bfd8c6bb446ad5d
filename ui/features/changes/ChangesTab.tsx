import { GitPullRequest, MessageSquare, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { FileDiff } from "./FileDiff";
import {
  freshId,
  notesOf,
  onBranch,
  plural,
  pullRequestPrompt,
  reviewPrompt,
  setNotesOf,
  type Changes,
  type QueueFile,
  type ReviewNote,
} from "./model";
import type { ConfirmRequest } from "../parts";
import { sendToAgent } from "./send";

export interface ChangesTabProps {
  agent: { id: string; name: string; cwd: string; status: string; codex?: unknown };
  /** The agent's Up next queue, if it has one. */
  queue?: QueueFile | null;
  active: boolean;
  onError: (text: string) => void;
  onNotice: (text: string) => void;
  /** Asks before a send resumes an ended agent. */
  confirm: (request: ConfirmRequest) => void;
}

const button =
  "flex items-center gap-1 rounded-md border border-line-strong px-2 py-0.5 text-[12px] text-ink-2 hover:bg-black/5 disabled:opacity-50 dark:hover:bg-white/10";

export function ChangesTab(p: ChangesTabProps) {
  const [changes, setChanges] = useState<Changes | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [notes, setNotesState] = useState<ReviewNote[]>(() => notesOf(p.agent.id));
  const latest = useRef(p);
  useLayoutEffect(() => {
    latest.current = p;
  });
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const load = useCallback(() => {
    setLoading(true);
    invoke("agent_changes", { cwd: latest.current.agent.cwd }).then(
      (c) => {
        if (!alive.current) return;
        setChanges(c);
        setError(null);
        setLoading(false);
      },
      (e: unknown) => {
        if (!alive.current) return;
        setError(String(e));
        setLoading(false);
      },
    );
  }, []);

  useEffect(() => {
    if (p.active) load();
  }, [p.active, p.agent.cwd, load]);

  // A turn that ends or a question that comes up changes the tree: read again.
  const seen = useRef(p.agent.status);
  useEffect(() => {
    const before = seen.current;
    seen.current = p.agent.status;
    if (latest.current.active && before !== p.agent.status && p.agent.status !== "working") load();
  }, [p.agent.status, load]);

  const setNotes = (next: ReviewNote[]) => {
    setNotesOf(p.agent.id, next);
    setNotesState(next);
  };
  const send = (text: string, label: string) =>
    sendToAgent(p.agent, text, label, {
      queue: () => latest.current.queue,
      onError: latest.current.onError,
      onNotice: latest.current.onNotice,
      confirm: latest.current.confirm,
    });

  const center = "grid h-full place-items-center p-6 text-center text-sm text-ink-3";
  if (error !== null)
    return (
      <div className={center}>
        <div>
          <p>{error}</p>
          <button type="button" className={classNames(button, "mx-auto mt-3")} onClick={load}>
            Try again
          </button>
        </div>
      </div>
    );
  if (!changes) return <div className={center}>Reading the changes…</div>;

  const branch = onBranch(changes);
  const adds = changes.files.reduce((s, f) => s + f.additions, 0);
  const dels = changes.files.reduce((s, f) => s + f.deletions, 0);
  return (
    <div className="flex h-full min-h-0 w-full flex-col text-left text-[13px] text-ink-2">
      <div className="flex shrink-0 flex-wrap items-center gap-2 border-b border-line px-3 py-2">
        <span className="min-w-0 truncate">
          {branch ? (
            <>
              <span className="font-mono text-ink">{changes.branch}</span> since{" "}
              <span className="font-mono">{changes.base}</span>
              {changes.commits > 0 && ` · ${plural(changes.commits, "commit", "commits")}`}
            </>
          ) : (
            <>
              Uncommitted changes
              {changes.branch && (
                <>
                  {" on "}
                  <span className="font-mono text-ink">{changes.branch}</span>
                </>
              )}
            </>
          )}
        </span>
        <span className="text-ink-3">
          {plural(changes.files.length, "file", "files")} ·{" "}
          <span className="text-green-600 dark:text-green-400">+{adds}</span>{" "}
          <span className="text-red-600 dark:text-red-400">
            {"\u2212"}
            {dels}
          </span>
        </span>
        <span className="ml-auto flex items-center gap-1.5">
          <button type="button" className={button} title="Read the changes again" disabled={loading} onClick={load}>
            <RefreshCw size={12} className={classNames(loading && "animate-spin")} /> Refresh
          </button>
          {branch && (
            <button
              type="button"
              className={button}
              title="Ask the agent to commit, push and open a pull request with gh"
              onClick={() => void send(pullRequestPrompt(changes), "A pull request request")}
            >
              <GitPullRequest size={12} /> Create PR
            </button>
          )}
        </span>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {changes.files.length === 0 ? (
          <p className="p-6 text-center text-ink-3">
            {branch ? "No changes on this branch yet." : "Nothing changed since the last commit."}
          </p>
        ) : (
          changes.files.map((f) => (
            <FileDiff
              key={`${f.from ?? ""}>${f.path}`}
              file={f}
              notes={notes.filter((n) => n.path === f.path)}
              onAdd={(n) => setNotes([...notesOf(p.agent.id), { ...n, id: freshId() }])}
              onRemove={(id) => setNotes(notesOf(p.agent.id).filter((n) => n.id !== id))}
            />
          ))
        )}
        {changes.truncated && (
          <p className="p-4 text-center text-ink-3">The diff is too large to show in full: some files are cut.</p>
        )}
      </div>
      {notes.length > 0 && (
        <div className="flex shrink-0 items-center gap-2 border-t border-line px-3 py-2">
          <MessageSquare size={14} className="text-brand-500" />
          <span className="flex-1">{plural(notes.length, "review note", "review notes")}</span>
          <button type="button" className={button} onClick={() => setNotes([])}>
            Discard
          </button>
          <button
            type="button"
            className="rounded-md bg-brand-500 px-2.5 py-0.5 text-[12px] font-semibold text-white"
            onClick={async () => {
              const sent = notesOf(p.agent.id);
              const ok = await send(reviewPrompt(sent), sent.length === 1 ? "Your review note" : "Your review notes");
              // Notes added while the send was under way stay.
              if (ok) setNotes(notesOf(p.agent.id).filter((n) => !sent.includes(n)));
            }}
          >
            Send to {p.agent.name}
          </button>
        </div>
      )}
    </div>
  );
}
