import { Archive, Play, RefreshCw, Share, Square } from "lucide-react";
import { useEffect, useState, type ComponentType } from "react";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { useStore } from "../../shell/store";
import { openWithSystem } from "../links";
import { Modal } from "../parts";
import {
  endedRuns,
  firstAction,
  forgetEnded,
  previewLinks,
  running,
  runningOf,
  runStarts,
  setRunning,
  sourceLine,
  terminalKey,
  watchRunExits,
  type RunAction,
  type WorkspaceInfo,
} from "./model";
import { disposeTerminal } from "../terminal";
import { RunTerminal, type TerminalProps } from "./RunTerminal";

export interface Confirm {
  title: string;
  body: string;
  action: string;
  run: () => void;
}

export interface RunTabProps {
  agent: {
    id: string;
    name: string;
    cwd: string;
    status: string;
    cli?: unknown;
    codex?: { running: boolean };
  };
  onError: (text: string) => void;
  onNotice: (text: string) => void;
  /** The page's confirmation dialog; the tab draws its own when none is given. */
  onConfirm?: (c: Confirm) => void;
  onArchived: () => void;
  Terminal?: ComponentType<TerminalProps>;
  disposeTerminal?: (key: string) => void;
}

const pill = "flex items-center rounded-md border text-[12px]";
const tool =
  "flex items-center gap-1 rounded-md border border-line-strong px-2 py-0.5 text-[12px] text-ink-2 hover:bg-black/5 disabled:opacity-50 dark:hover:bg-white/10";

export function RunTab(p: RunTabProps) {
  const [info, setInfo] = useState<WorkspaceInfo | string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [editor, setEditor] = useState(false);
  const [setupBusy, setSetupBusy] = useState(false);
  const [asking, setAsking] = useState<Confirm | null>(null);
  const on = useStore(running, (all) => all[p.agent.id]) ?? [];
  const ended = useStore(endedRuns, (s) => s);
  const Terminal = p.Terminal ?? RunTerminal;
  const dispose = p.disposeTerminal ?? disposeTerminal;

  const load = () =>
    invoke("workspace_info", { cwd: p.agent.cwd }).then(
      (i) => setInfo(i),
      (e: unknown) => setInfo(String(e)),
    );
  useEffect(watchRunExits, []);
  useEffect(() => {
    void load();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.agent.cwd]);
  const actions: RunAction[] = typeof info === "object" && info ? info.scripts.run : [];
  const current = selected ?? firstAction(actions);

  const center = "grid h-full place-items-center p-6 text-center text-sm text-ink-3";
  if (info === null) return <div className={center}>Reading the worktree…</div>;
  if (typeof info === "string") return <div className={center}>{info}</div>;

  const key = (id: string) => terminalKey(p.agent.id, id);
  const kill = (id: string) => {
    dispose(key(id));
    return invoke("pty_kill", { key: key(id) });
  };
  const start = (a: RunAction) => {
    let now = runningOf(p.agent.id);
    if (info.scripts.runMode === "nonconcurrent") {
      for (const id of now) void kill(id).catch(() => {});
      now = [];
    }
    // Run again after its process ended: a fresh terminal in place of the old one.
    if (forgetEnded(key(a.id))) dispose(key(a.id));
    runStarts.set(key(a.id), (runStarts.get(key(a.id)) ?? 0) + 1);
    setRunning(p.agent.id, [...now.filter((x) => x !== a.id), a.id]);
    setSelected(a.id);
  };
  const stop = (a: RunAction) => {
    forgetEnded(key(a.id));
    void kill(a.id).catch(() => {});
    setRunning(
      p.agent.id,
      runningOf(p.agent.id).filter((x) => x !== a.id),
    );
  };
  const setup = () => {
    setSetupBusy(true);
    invoke("workspace_setup", { cwd: p.agent.cwd })
      .then(
        () => p.onNotice("Setup finished."),
        (e: unknown) => p.onError(String(e)),
      )
      .finally(() => setSetupBusy(false));
  };
  const archive = async () => {
    for (const id of runningOf(p.agent.id)) await kill(id).catch(() => {});
    setRunning(p.agent.id, []);
    try {
      const text = await invoke("workspace_archive", { cwd: p.agent.cwd });
      p.onNotice(text);
      p.onArchived();
    } catch (e) {
      p.onError(String(e));
    }
  };
  const askArchive = () => {
    const c: Confirm = {
      title: `Archive ${p.agent.name}'s worktree?`,
      body: `Runs the archive script if there is one, keeps any uncommitted changes in a git ref, and removes the worktree at ${info.path}. Its branch stays. The agent leaves the list.`,
      action: "Archive",
      run: () => void archive(),
    };
    if (p.onConfirm) p.onConfirm(c);
    else setAsking(c);
  };
  const agentRuns = (p.agent.codex ? p.agent.codex.running : !!p.agent.cli) && p.agent.status !== "ended";
  const shown = actions.find((a) => a.id === current);
  const korvaneOwn = (info.scripts.source ?? "Korvane") === "Korvane";

  return (
    <div className="flex h-full min-h-0 w-full flex-col text-left text-[13px] text-ink-2">
      <div className="flex shrink-0 flex-wrap items-center gap-1.5 border-b border-line px-3 py-2">
        {actions.map((a) => {
          const isOn = on.includes(a.id) && !ended.has(key(a.id));
          return (
            <span
              key={a.id}
              data-action={a.id}
              className={classNames(pill, a.id === current ? "border-brand-500" : "border-line-strong")}
            >
              {isOn ? (
                // Running: its name shows its output, the square stops it.
                <>
                  <button type="button" title={a.command} className="px-2 py-0.5" onClick={() => setSelected(a.id)}>
                    {a.id}
                  </button>
                  <button
                    type="button"
                    aria-label={`Stop ${a.id}`}
                    title={`Stop ${a.id}`}
                    className="px-1.5 py-1 text-red-600"
                    onClick={() => stop(a)}
                  >
                    <Square size={11} fill="currentColor" />
                  </button>
                </>
              ) : (
                // Not running: the whole pill starts it.
                <button
                  type="button"
                  aria-label={`Run ${a.id}`}
                  title={`Run ${a.id}: ${a.command}`}
                  className="flex items-center gap-1.5 py-0.5 pr-1.5 pl-2"
                  onClick={() => start(a)}
                >
                  {a.id}
                  <Play size={11} fill="currentColor" className="text-green-600" />
                </button>
              )}
            </span>
          );
        })}
        {actions.length === 0 && <span className="text-ink-3">No run script for this repo yet.</span>}
        <span className="flex-1" />
        {previewLinks(info).map((l) => (
          <button
            key={l.name + l.url}
            type="button"
            title={l.url}
            className={tool}
            onClick={() => openWithSystem(l.url).catch((e: unknown) => p.onError(String(e)))}
          >
            <Share size={12} /> {l.name}
          </button>
        ))}
        {info.scripts.setup && (
          <button type="button" className={tool} disabled={setupBusy} onClick={setup}>
            <RefreshCw size={12} className={classNames(setupBusy && "animate-spin")} /> Run setup
          </button>
        )}
        {korvaneOwn && (
          <button type="button" className={tool} onClick={() => setEditor((o) => !o)}>
            Scripts…
          </button>
        )}
        {info.worktree && (
          <button
            type="button"
            className={tool}
            disabled={agentRuns}
            title={agentRuns ? "Close the agent first" : "Archive this worktree"}
            onClick={askArchive}
          >
            <Archive size={12} /> Archive
          </button>
        )}
      </div>
      <p className="shrink-0 px-3 py-1 text-[12px] text-ink-3">{sourceLine(info)}</p>
      {editor && korvaneOwn && (
        <ScriptsEditor
          info={info}
          onCancel={() => setEditor(false)}
          onSave={(texts) =>
            invoke("workspace_scripts_save", { cwd: p.agent.cwd, ...texts }).then(
              () => {
                setEditor(false);
                void load();
              },
              (e: unknown) => p.onError(String(e)),
            )
          }
        />
      )}
      <div className="relative min-h-0 flex-1">
        {actions
          .filter((a) => on.includes(a.id))
          .map((a) => (
            <div
              key={`${a.id}:${runStarts.get(key(a.id)) ?? 0}`}
              className={classNames("absolute inset-0", a.id !== current && "invisible")}
            >
              <Terminal
                agentKey={key(a.id)}
                argv={["/bin/sh", "-lc", a.command]}
                cwd={info.path}
                env={info.env}
                className="h-full w-full"
              />
            </div>
          ))}
        {!(shown && on.includes(shown.id)) && (
          <div className="grid h-full place-items-center p-6 text-center text-sm text-ink-3">
            {shown ? (
              <p>
                <code className="font-mono">{shown.command}</code>
                <br />
                Press ▶ to run it here.
              </p>
            ) : (
              "Add a run script to start this worktree's app with a click."
            )}
          </div>
        )}
      </div>
      {asking && (
        <Modal label={asking.title} top="20vh" className="w-[440px] p-5" onClose={() => setAsking(null)}>
          <h2 className="font-semibold">{asking.title}</h2>
          <p className="mt-2 text-[13px] text-ink-2">{asking.body}</p>
          <div className="mt-4 flex justify-end gap-2">
            <button type="button" className={tool} onClick={() => setAsking(null)}>
              Cancel
            </button>
            <button
              type="button"
              className="rounded-md bg-red-600 px-3 py-0.5 text-[12px] font-semibold text-white"
              onClick={() => {
                setAsking(null);
                asking.run();
              }}
            >
              {asking.action}
            </button>
          </div>
        </Modal>
      )}
    </div>
  );
}

const FIELDS = [
  ["setup", "Setup (when a worktree is made)", "pnpm install && cp $CONDUCTOR_ROOT_PATH/.env ."],
  ["run", "Run", "pnpm dev --port $CONDUCTOR_PORT"],
  ["archive", "Archive (before a worktree is archived)", "docker compose down"],
] as const;

type Texts = Record<(typeof FIELDS)[number][0], string>;

function ScriptsEditor(p: { info: WorkspaceInfo; onSave: (t: Texts) => void; onCancel: () => void }) {
  const [texts, setTexts] = useState<Texts>({
    setup: p.info.scripts.setup ?? "",
    run: p.info.scripts.run[0]?.command ?? "",
    archive: p.info.scripts.archive ?? "",
  });
  return (
    <form
      className="mx-3 mb-2 grid gap-2 rounded-lg border border-line p-3"
      onSubmit={(e) => {
        e.preventDefault();
        p.onSave(texts);
      }}
    >
      {FIELDS.map(([k, label, hint]) => (
        <label key={k} className="grid gap-0.5 text-[12px]">
          {label}
          <input
            value={texts[k]}
            placeholder={hint}
            onChange={(e) => setTexts((t) => ({ ...t, [k]: e.target.value }))}
            className="rounded-md border border-line-strong bg-canvas px-2 py-1 font-mono text-ink"
          />
        </label>
      ))}
      <div className="flex justify-end gap-2">
        <button type="button" className={tool} onClick={p.onCancel}>
          Cancel
        </button>
        <button type="submit" className="rounded-md bg-brand-500 px-3 py-0.5 text-[12px] font-semibold text-white">
          Save
        </button>
      </div>
    </form>
  );
}
