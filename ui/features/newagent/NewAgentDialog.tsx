// The form that starts an agent: folder, name, start point, worktree and a
// first instruction. It only hides when closed, so its values stay for the
// next opening.
import { X } from "lucide-react";
import { AnimatePresence, motion } from "../../shell/motion";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { emit } from "../../shell/bridge";
import { classNames, projectName } from "../../shell/format";
import { pickFolder } from "../actions";
import { ErrorBlock, isNotTrustedError, TrustPanel } from "../handoff";
import { formSlug, recentFolders, repoBusy, startArgs, type FormAgent, type FormState, type StartKind } from "./form";

const GIT_ROOT_DELAY_MS = 250;

const START_KINDS: { kind: StartKind; label: string; placeholder: string; help: string }[] = [
  { kind: "none", label: "Current checkout", placeholder: "", help: "" },
  {
    kind: "branch",
    label: "Branch",
    placeholder: "feature/checkout-v2",
    help: "A checkout of its own on that branch (fetched from origin if it is not here yet).",
  },
  {
    kind: "pr",
    label: "Pull request",
    placeholder: "123 or a pull request link",
    help: "A checkout of its own on the pull request's branch, with gh. It reads the PR before it starts.",
  },
  {
    kind: "issue",
    label: "Issue",
    placeholder: "42 or an issue link",
    help: "A checkout of its own on a new branch, with the issue as its first instruction (gh).",
  },
];

interface Props {
  open: boolean;
  initialCwd?: string;
  onClose: () => void;
  agents: readonly FormAgent[];
  onCreated: (answer: string) => void;
}

const INITIAL: FormState = {
  tool: "claude",
  folder: "",
  name: "",
  instruction: "",
  repoRoot: null,
  ownWorktree: false,
  startKind: "none",
  startValue: "",
};

export function NewAgentDialog({ open, initialCwd, onClose, agents, onCreated }: Props) {
  const [form, setForm] = useState<FormState>(INITIAL);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [trusting, setTrusting] = useState(false);
  const [codexAvailable, setCodexAvailable] = useState(false);
  const set = (patch: Partial<FormState>) => setForm((f) => ({ ...f, ...patch }));
  const state = useRef({ form, busy, trusting });
  const preset = useRef<string | null>(null);
  state.current = { form, busy, trusting };

  useEffect(() => {
    if (!open) return;
    setError(null);
    setBusy(false);
    setTrusting(false);
    if (initialCwd) {
      preset.current = initialCwd;
      set({ folder: initialCwd, name: projectName(initialCwd) });
    } else if (preset.current) {
      // A folder another opening brought along (a group's "+") is not this opening's:
      // it goes unless the user has made it theirs by starting an agent there or typing.
      const p = preset.current;
      preset.current = null;
      setForm((f) => (f.folder === p && f.name === projectName(p) ? { ...f, folder: "", name: "" } : f));
    }
    invoke("codex_available").then(
      (v) => setCodexAvailable(!!v),
      () => setCodexAvailable(false),
    );
  }, [open, initialCwd]);

  useEffect(() => {
    set({ repoRoot: null });
    if (!form.folder) return;
    const t = setTimeout(() => {
      invoke("git_root", { cwd: form.folder }).then(
        (root) => set({ repoRoot: typeof root === "string" && root ? root : null }),
        () => {},
      );
    }, GIT_ROOT_DELAY_MS);
    return () => clearTimeout(t);
  }, [form.folder]);

  const busyRepo = repoBusy(form.repoRoot, agents);
  useEffect(() => set({ ownWorktree: busyRepo }), [busyRepo]);

  const choose = (folder: string) => setForm((f) => ({ ...f, folder, name: f.name || projectName(folder) }));

  const start = async () => {
    const f = state.current.form;
    if (!f.folder || state.current.busy) return;
    setBusy(true);
    setError(null);
    try {
      const { cmd, args } = startArgs(f);
      const answer = cmd === "codex_new" ? await invoke("codex_new", args) : await invoke("new_agent", args);
      if (cmd === "codex_new") await emit("korvane://codex", null).catch(() => {});
      onCreated(answer);
      preset.current = null;
      onClose();
      set({ instruction: "", name: "" });
    } catch (e) {
      setError(String(e));
    } finally {
      setBusy(false);
    }
  };
  const startRef = useRef(start);
  startRef.current = start;

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        if (!state.current.busy) onClose();
      } else if (e.key === "Enter" && (e.metaKey || e.ctrlKey) && !state.current.trusting) {
        e.preventDefault();
        e.stopPropagation();
        void startRef.current();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, onClose]);

  const slug = formSlug(form);
  const kind = START_KINDS.find((k) => k.kind === form.startKind)!;
  const codex = form.tool === "codex";
  const showStart = !!form.repoRoot && !codex;
  const showTree = !!form.repoRoot && (form.startKind === "none" || codex);
  const recent = recentFolders(agents);
  const label = "mb-1 block text-[12px] font-semibold text-ink-2";
  const field =
    "w-full rounded-md border border-line bg-panel px-2.5 py-1.5 text-sm text-ink outline-none focus:border-brand-500";
  const segment = (active: boolean) =>
    classNames(
      "flex-1 rounded px-2 py-1 text-[13px]",
      active ? "bg-canvas font-semibold text-ink shadow-sm" : "text-ink-3 hover:text-ink-2",
    );

  return (
    <AnimatePresence>
      {open && (
        <motion.div
          key="new-agent"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          className="fixed inset-0 z-50 flex justify-center bg-black/30 pt-[12vh] backdrop-blur-[2px]"
          onMouseDown={(e) => e.target === e.currentTarget && !busy && onClose()}
        >
          <motion.div
            role="dialog"
            aria-label="New agent"
            data-new-agent
            initial={{ opacity: 0, y: -12, scale: 0.98 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: -8, scale: 0.98 }}
            transition={{ type: "spring", stiffness: 420, damping: 32 }}
            className="h-fit max-h-[84vh] w-[520px] max-w-[calc(100vw-32px)] overflow-y-auto rounded-xl border border-line-strong bg-canvas text-ink shadow-2xl"
          >
            <header className="flex items-start gap-3 px-5 pt-4">
              <div className="min-w-0 flex-1">
                <h2 className="text-base font-semibold">New agent</h2>
                <p className="text-[13px] text-ink-3">
                  A Claude Code session that lives in Korvane and keeps running when you close it.
                </p>
              </div>
              <button
                type="button"
                aria-label="Close"
                onClick={onClose}
                className="grid size-7 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
              >
                <X size={15} />
              </button>
            </header>
            {trusting ? (
              <div className="p-5">
                <TrustPanel
                  cwd={form.folder}
                  onCancel={() => setTrusting(false)}
                  onRetry={() => {
                    setTrusting(false);
                    void start();
                  }}
                />
              </div>
            ) : (
              <div className="space-y-4 px-5 py-4">
                {codexAvailable && (
                  <div>
                    <div className="flex gap-1 rounded-md bg-panel-2 p-0.5">
                      <button type="button" className={segment(!codex)} onClick={() => set({ tool: "claude" })}>
                        Claude Code
                      </button>
                      <button type="button" className={segment(codex)} onClick={() => set({ tool: "codex" })}>
                        Codex
                      </button>
                    </div>
                    {codex && (
                      <p className="mt-1.5 text-[12px] text-ink-3">
                        Codex runs in its terminal here while Korvane is open; opening it again after a restart resumes
                        the same conversation.
                      </p>
                    )}
                  </div>
                )}
                <div>
                  <label className={label} htmlFor="new-agent-folder">
                    Folder
                  </label>
                  <div className="flex gap-2">
                    <input
                      id="new-agent-folder"
                      className={classNames(field, "font-mono")}
                      placeholder="/home/you/dev/project"
                      spellCheck={false}
                      value={form.folder}
                      onChange={(e) => set({ folder: e.target.value })}
                    />
                    <button
                      type="button"
                      className="shrink-0 rounded-md border border-line px-3 text-sm"
                      onClick={() => void pickFolder("Choose a folder", form.folder).then((f) => f && choose(f))}
                    >
                      Choose…
                    </button>
                  </div>
                  {!!recent.length && (
                    <div className="mt-2 flex flex-wrap gap-1.5">
                      {recent.map((r) => (
                        <button
                          key={r.folder}
                          type="button"
                          title={r.folder}
                          onClick={() => choose(r.folder)}
                          className={classNames(
                            "rounded-full border px-2 py-0.5 text-[12px]",
                            r.folder === form.folder
                              ? "border-brand-500 bg-brand-500/10 text-ink"
                              : "border-line text-ink-2 hover:bg-panel-2",
                          )}
                        >
                          {r.label}
                        </button>
                      ))}
                    </div>
                  )}
                </div>
                <div>
                  <label className={label} htmlFor="new-agent-name">
                    Name
                  </label>
                  <input
                    id="new-agent-name"
                    className={field}
                    placeholder="mcp-auth-scopes"
                    value={form.name}
                    onChange={(e) => set({ name: e.target.value })}
                  />
                </div>
                {showStart && (
                  <div>
                    <span className={label}>Start from</span>
                    <div className="flex gap-1 rounded-md bg-panel-2 p-0.5">
                      {START_KINDS.map((k) => (
                        <button
                          key={k.kind}
                          type="button"
                          className={segment(form.startKind === k.kind)}
                          onClick={() => set({ startKind: k.kind })}
                        >
                          {k.label}
                        </button>
                      ))}
                    </div>
                    {form.startKind !== "none" && (
                      <>
                        <input
                          autoFocus
                          aria-label={kind.label}
                          className={classNames(field, "mt-2 font-mono")}
                          placeholder={kind.placeholder}
                          value={form.startValue}
                          onChange={(e) => set({ startValue: e.target.value })}
                        />
                        <p className="mt-1 text-[12px] text-ink-3">{kind.help}</p>
                      </>
                    )}
                  </div>
                )}
                {showTree && (
                  <label className="flex gap-2 text-sm">
                    <input
                      type="checkbox"
                      className="mt-0.5"
                      checked={form.ownWorktree}
                      onChange={(e) => set({ ownWorktree: e.target.checked })}
                    />
                    <span>
                      <span className="font-semibold">In its own worktree</span>
                      <span className="block text-[12px] text-ink-3">
                        {form.ownWorktree && slug ? (
                          <>
                            A separate checkout on branch{" "}
                            <span className="font-mono">{codex ? `kv/${slug}` : `worktree-${slug}`}</span>, so it can't
                            step on other agents in this repo.
                          </>
                        ) : busyRepo ? (
                          "Another agent already works in this repo: a separate checkout keeps their changes apart."
                        ) : (
                          "A separate checkout on its own branch, so it can't step on other agents in this repo."
                        )}
                      </span>
                    </span>
                  </label>
                )}
                <div>
                  <label className={label} htmlFor="new-agent-instruction">
                    First instruction <span className="font-normal text-ink-3">(optional)</span>
                  </label>
                  <textarea
                    id="new-agent-instruction"
                    className={classNames(field, "h-24 resize-none")}
                    placeholder="Add the devices:read scope and expose it in the token introspection…"
                    value={form.instruction}
                    onChange={(e) => set({ instruction: e.target.value })}
                  />
                </div>
                {error && <ErrorBlock error={error} />}
              </div>
            )}
            {!trusting && (
              <footer className="flex items-center gap-2 border-t border-line px-5 py-3">
                <span className="mr-auto text-[12px] text-ink-3">Ctrl+Enter to start</span>
                <button type="button" className="rounded-md border border-line px-3 py-1.5 text-sm" onClick={onClose}>
                  Cancel
                </button>
                {isNotTrustedError(error) && (
                  <button
                    type="button"
                    className="rounded-md border border-line px-3 py-1.5 text-sm"
                    onClick={() => setTrusting(true)}
                  >
                    Trust this folder…
                  </button>
                )}
                <button
                  type="button"
                  disabled={!form.folder || busy}
                  onClick={() => void start()}
                  className="rounded-md bg-brand-500 px-3 py-1.5 text-sm font-semibold text-white disabled:opacity-50"
                >
                  {busy ? "Starting…" : "Start agent"}
                </button>
              </footer>
            )}
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
