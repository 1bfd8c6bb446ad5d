// The first-start tour: welcome, connect Claude Code, a first agent, done.
import { StarNudge } from "../star";
import { Check } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import type { AgentRow } from "../agents";
import { ToneBadge } from "../parts";
import { InstallError } from "../plugin";
import { followedAgent, isPluggedAgent, replyLanded } from "./state";
import { FollowedCard, KeyCards, SampleAgents, Spinner, SwitchRow } from "./TourParts";

const STEPS = ["Welcome", "Connect Claude Code", "First agent", "You're set"];

interface Props {
  start: number;
  rows: AgentRow[];
  pluginInstalled: boolean;
  onNewAgent: () => void;
  onClose: (select: string | undefined, underway: boolean) => void;
}

export function WelcomeTour({ start, rows, pluginInstalled, onNewAgent, onClose }: Props) {
  const [step, setStepRaw] = useState(start);
  const setStep = (n: number) => setStepRaw(Math.max(0, Math.min(3, n)));
  const [notify, setNotify] = useState(true);
  const [underway, setUnderway] = useState(false);
  const [own, setOwn] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [installError, setInstallError] = useState("");
  const [vscodeError, setVscodeError] = useState("");
  const [claudeAvailable, setClaudeAvailable] = useState(true);
  const [landed, setLanded] = useState(false);
  const previous = useRef(rows);
  useEffect(() => {
    if (replyLanded(previous.current, rows)) setLanded(true);
    previous.current = rows;
  }, [rows]);
  useEffect(() => {
    invoke("claude_available").then(
      (a) => setClaudeAvailable(a !== false),
      () => {},
    );
    const tip = (e: Event) => (e as CustomEvent).detail === "welcome:done" && setLanded(true);
    window.addEventListener("korvane:tip", tip);
    return () => window.removeEventListener("korvane:tip", tip);
  }, []);
  const followed = followedAgent(rows);
  const finish = () => onClose(followed?.id, underway);
  const unplugged = rows.filter((r) => r.unplugged);
  const plugged = rows.filter(isPluggedAgent).length;
  const primary =
    "rounded-lg bg-brand-500 px-4 py-2 text-sm font-semibold text-white hover:bg-brand-600 disabled:opacity-50";
  const secondary = "rounded-lg px-4 py-2 text-sm text-ink-2 hover:bg-black/5 dark:hover:bg-white/10";

  let body;
  if (step === 0)
    body = (
      <>
        <img src="/icon.png" alt="" width={56} height={56} className="rounded-xl" />
        <h2 className="mt-4 text-2xl font-semibold">Welcome aboard, Korvane.</h2>
        <p className="mt-2 text-ink-2">
          Korvane is the bridge for your Claude Code sessions. You keep the real Claude Code; you stop babysitting
          terminals.
        </p>
        <SampleAgents />
        <ul className="mt-5 space-y-1.5 text-[14px] text-ink-2">
          <li>Every session from every project in one window.</li>
          <li>A nudge the moment an agent needs you.</li>
          <li>Queues, hand-offs and the lid closed: work keeps moving without you.</li>
        </ul>
        <div className="mt-8 flex items-center gap-3">
          <button type="button" autoFocus className={primary} onClick={() => setStep(1)}>
            Get started
          </button>
          <span className="text-xs text-ink-3">Takes about a minute</span>
        </div>
      </>
    );
  else if (step === 1)
    body = (
      <>
        <h2 className="text-2xl font-semibold">Connect Claude Code</h2>
        <p className="mt-2 text-ink-2">
          Korvane sees your sessions through a small Claude Code plugin. It uses Claude Code's own extension system:
          nothing is patched, and removing it leaves everything as it was.
        </p>
        <div className="mt-5 rounded-xl border border-line p-4">
          <div className="flex items-center justify-between">
            <div>
              <p className="font-semibold">Korvane plugin</p>
              <p className="text-xs text-ink-3">For Claude Code on this computer</p>
            </div>
            {pluginInstalled ? (
              <ToneBadge tone="ok">✓ Connected</ToneBadge>
            ) : installing ? (
              <ToneBadge tone="mut">Installing…</ToneBadge>
            ) : (
              <ToneBadge tone="wait">Not installed</ToneBadge>
            )}
          </div>
          {pluginInstalled ? (
            <p className="mt-3 text-sm text-ink-2">
              Installed for your user. New Claude Code sessions connect on their own.
            </p>
          ) : !claudeAvailable ? (
            <p className="mt-3 text-sm text-ink-2">
              Claude Code isn't installed on this computer yet. Install it, then come back to this step.
            </p>
          ) : (
            <div className="mt-3">
              <button
                type="button"
                className={primary}
                disabled={installing}
                onClick={() => {
                  setInstalling(true);
                  setInstallError("");
                  invoke("install_plugin").then(
                    () => setInstalling(false),
                    (e) => {
                      setInstalling(false);
                      setInstallError(String(e));
                    },
                  );
                }}
              >
                {installing ? "Installing…" : "Install plugin"}
              </button>
              {installError && <InstallError className="mt-2 text-sm" text={installError} />}
              <p className="mt-2 text-xs text-ink-3">
                Or in any Claude Code session: <code className="font-mono">/plugin install korvane@korvane</code>
              </p>
            </div>
          )}
        </div>
        {unplugged.length > 0 && (
          <div className="mt-3 rounded-xl border border-line p-4 text-sm text-ink-2">
            <div className="flex items-center justify-between gap-2">
              <p className="font-semibold text-ink">Sessions already open</p>
              {plugged > 0 ? (
                <ToneBadge tone="ok">{plugged} connected</ToneBadge>
              ) : (
                <ToneBadge tone="mut">not connected</ToneBadge>
              )}
            </div>
            <p>
              {unplugged.length === 1 ? "1 Claude Code session is" : `${unplugged.length} Claude Code sessions are`}{" "}
              running without the plugin ({[...new Set(unplugged.map((r) => r.unplugged!.via))].join(", ")}).
            </p>
            <p className="mt-1">
              Type <code className="font-mono">/reload-plugins</code> in each one to bring it aboard; in VS Code or
              Cursor, reloading the window works too.
            </p>
          </div>
        )}
        <div className="mt-3 flex items-center justify-between gap-2 text-sm text-ink-2">
          <span>Using only the VS Code extension?</span>
          <button
            type="button"
            className="rounded-lg border border-line px-3 py-1 text-sm hover:bg-black/5 dark:hover:bg-white/10"
            onClick={() => {
              setVscodeError("");
              invoke("open_vscode_plugin_install").catch((e) => setVscodeError(String(e)));
            }}
          >
            Install in VS Code
          </button>
        </div>
        {vscodeError && (
          <p role="status" className="mt-1 text-sm text-ink-2" data-vscode-error>
            {vscodeError}
          </p>
        )}
        <div className="mt-8 flex gap-2">
          <button type="button" className={secondary} onClick={() => setStep(0)}>
            Back
          </button>
          <button type="button" autoFocus className={primary} disabled={!pluginInstalled} onClick={() => setStep(2)}>
            Continue
          </button>
        </div>
      </>
    );
  else if (step === 2)
    body = (
      <>
        <h2 className="text-2xl font-semibold">Launch your first agent</h2>
        <p className="mt-2 text-ink-2">
          Start a new Claude Code session from here, or keep working in your own terminal: either way it shows up on the
          bridge.
        </p>
        <div className="mt-5 grid gap-2">
          {[
            [
              false,
              "Start an agent here",
              "Pick a project folder and what it should do first. Something read-only is a good start, like “Explain how this project is organised”.",
            ],
            [
              true,
              "I'll use my own terminal",
              "Run claude anywhere. We'll wait for it here and move on when its first reply lands.",
            ],
          ].map(([value, title, text]) => (
            <button
              key={String(title)}
              type="button"
              aria-pressed={own === value}
              onClick={() => setOwn(value as boolean)}
              className={classNames(
                "rounded-xl border p-3 text-left",
                own === value ? "border-brand-500 bg-brand-500/5" : "border-line",
              )}
            >
              <p className="font-semibold">{title}</p>
              <p className="text-sm text-ink-2">{text}</p>
            </button>
          ))}
        </div>
        <SwitchRow
          className="mt-4"
          checked={notify}
          onChange={setNotify}
          title="Notifications"
          text="So you hear when an agent needs you, even with the window hidden."
        />
        <SwitchRow
          className="mt-2"
          checked={underway}
          onChange={setUnderway}
          title={
            <>
              Underway <ToneBadge tone="mut">optional</ToneBadge>
            </>
          }
          text="Keep agents working with the lid closed. It needs a one-time approval of its helper; you can also set it up later from the pill at the top right."
        />
        <div className="mt-8 flex gap-2">
          <button type="button" className={secondary} onClick={() => setStep(1)}>
            Back
          </button>
          <button
            type="button"
            autoFocus
            className={primary}
            onClick={() => {
              if (notify && typeof Notification !== "undefined" && Notification.permission === "default")
                void Notification.requestPermission().catch(() => {});
              if (!own) onNewAgent();
              setStep(3);
            }}
          >
            {own ? "Wait for my session" : "Launch agent"}
          </button>
        </div>
      </>
    );
  else
    body = landed ? (
      <>
        <div className="grid size-12 place-items-center rounded-full bg-green-600 text-white">
          <Check />
        </div>
        <h2 className="mt-4 text-2xl font-semibold">Your first agent is on the bridge</h2>
        <p className="mt-2 text-ink-2">
          You're all set. When an agent needs you, it rises to the top and you get a nudge.
        </p>
        <KeyCards />
        <StarNudge />
        <div className="mt-8">
          <button type="button" autoFocus className={primary} onClick={finish}>
            Open the bridge
          </button>
        </div>
      </>
    ) : (
      <>
        <Spinner size={28} />
        <h2 className="mt-4 text-2xl font-semibold">
          {followed && followed.status !== "idle" ? `${followed.name} is working` : "Waiting for your agent"}
        </h2>
        <p className="mt-2 text-ink-2">
          {followed && followed.status !== "idle"
            ? "This is how the bridge shows an agent at work. We'll finish as soon as its first reply lands."
            : "Start a Claude Code session, or send a prompt to one. We'll finish as soon as its first reply lands."}
        </p>
        {followed && followed.status !== "idle" && <FollowedCard agent={followed} />}
        <div className="mt-8 flex gap-2">
          <button type="button" className={secondary} onClick={() => setStep(2)}>
            Back
          </button>
          <button type="button" className={secondary} onClick={finish}>
            Finish without waiting
          </button>
        </div>
      </>
    );

  return (
    <div role="dialog" aria-label="Welcome to Korvane" className="fixed inset-0 z-40 flex bg-panel text-ink">
      <aside className="flex w-[232px] shrink-0 flex-col border-r border-line bg-sidebar p-5">
        <ol className="space-y-2">
          {STEPS.map((name, i) => (
            <li key={name}>
              <button
                type="button"
                disabled={i >= step}
                onClick={() => setStep(i)}
                className={classNames(
                  "flex items-center gap-2 text-sm",
                  i === step ? "font-semibold text-ink" : "text-ink-3",
                )}
              >
                <span
                  className={classNames(
                    "grid size-6 place-items-center rounded-full text-xs",
                    i < step
                      ? "bg-green-600 text-white"
                      : i === step
                        ? "bg-brand-500 text-white"
                        : "border border-line-strong",
                  )}
                >
                  {i < step ? "✓" : i + 1}
                </span>
                {name}
              </button>
            </li>
          ))}
        </ol>
        <p className="mt-auto text-xs text-ink-3">You can come back to this from Help → Welcome Tour.</p>
      </aside>
      <main className="relative flex-1 overflow-y-auto">
        {step < 3 && (
          <button
            type="button"
            className="absolute top-4 right-5 text-sm text-ink-3 hover:text-ink"
            onClick={() => onClose(undefined, underway)}
          >
            Skip setup
          </button>
        )}
        <div key={step} className="mx-auto max-w-xl px-8 py-16">
          {body}
        </div>
      </main>
    </div>
  );
}
