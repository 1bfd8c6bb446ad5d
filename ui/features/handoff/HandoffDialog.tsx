import { Check, X } from "lucide-react";
import { motion } from "../../shell/motion";
import { useEffect, useState, type ReactNode } from "react";
import { classNames } from "../../shell/format";
import { useEscape } from "../parts";
import { dialogFacts, handoffCancel, handoffStart, type Handoff, type HandoffAgent } from "./model";
import { ErrorBlock, TrustPanel } from "./TrustPanel";

export function HandoffStep({ done, active, children }: { done: boolean; active: boolean; children: ReactNode }) {
  return (
    <li className="flex gap-3 text-sm" data-step={done ? "done" : active ? "active" : "pending"}>
      <span className="mt-0.5 grid size-5 shrink-0 place-items-center">
        {done ? (
          <span className="grid size-5 place-items-center rounded-full bg-emerald-500 text-white">
            <Check size={12} strokeWidth={3} />
          </span>
        ) : active ? (
          <span className="relative grid size-5 place-items-center">
            <span className="absolute inset-0 animate-ping rounded-full bg-brand-500/30 motion-reduce:animate-none" />
            <span className="size-2.5 rounded-full bg-brand-500" />
          </span>
        ) : (
          <span className="size-3 rounded-full border-2 border-ink-3/50" />
        )}
      </span>
      <div className={classNames("min-w-0", !done && !active && "text-ink-3")}>{children}</div>
    </li>
  );
}

interface Props {
  agent: HandoffAgent;
  handoff?: Handoff | null;
  waiting?: string | null;
  startError?: string | null;
  open: boolean;
  onClose: () => void;
}

/** Follows one hand-off from the request to the resumed session. */
export function HandoffDialog({ agent, handoff, waiting, startError, open, onClose }: Props) {
  const [trust, setTrust] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [retried, setRetried] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!open) return;
    setTrust(false);
    setError(null);
    setRetried(false);
    setNow(Date.now());
    const tick = setInterval(() => document.visibilityState === "visible" && setNow(Date.now()), 1000);
    return () => clearInterval(tick);
  }, [open]);
  useEscape(onClose, open && !trust);
  if (!open) return null;

  const f = dialogFacts(agent, handoff, waiting, startError, { error, retried }, now);
  const retry = () => {
    setError(null);
    setRetried(true);
    handoffStart(agent.id, f.name, agent.cwd).catch((e: unknown) => setError(String(e)));
  };
  const stepText = {
    ask: (
      <>
        Asking <b>{f.name}</b> to hand over. It exits by itself as soon as it is idle.
        {waiting && f.interactive && (
          <p className="mt-1 text-[13px] text-amber-700 dark:text-amber-300">
            Waiting: {waiting} — it hands over when they finish.
          </p>
        )}
      </>
    ),
    close: "The session closes in its terminal window.",
    resume: "Korvane resumes it here and opens its terminal. It keeps running when you close Korvane.",
  };
  const button = "rounded-md px-3 py-1.5 text-sm";
  return (
    <motion.div
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      className="fixed inset-0 z-50 flex justify-center bg-black/30 pt-[12vh] backdrop-blur-[2px]"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <motion.div
        role="dialog"
        aria-label="Hand-off"
        data-handoff-dialog
        initial={{ opacity: 0, y: -12, scale: 0.98 }}
        animate={{ opacity: 1, y: 0, scale: 1 }}
        transition={{ type: "spring", stiffness: 420, damping: 32 }}
        className="h-fit w-[540px] max-w-[calc(100vw-32px)] space-y-4 rounded-xl border border-line-strong bg-canvas p-5 text-ink shadow-2xl"
      >
        <header className="flex items-start gap-3">
          <div className="min-w-0 flex-1">
            <h2 className="text-base font-semibold">
              {f.resuming ? `Resuming ${f.name} in Korvane` : `Bringing ${f.name} into Korvane`}
            </h2>
            <p className="text-sm text-ink-3">
              {f.resuming
                ? "Same conversation: it picks up where it left off."
                : "Same conversation, same id: it moves from your terminal into Korvane."}
            </p>
          </div>
          <button
            type="button"
            title="Hide (it keeps going)"
            aria-label="Hide (it keeps going)"
            onClick={onClose}
            className="grid size-7 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
          >
            <X size={15} />
          </button>
        </header>
        {trust ? (
          <TrustPanel
            cwd={agent.cwd}
            onCancel={() => setTrust(false)}
            onRetry={() => {
              setTrust(false);
              retry();
            }}
          />
        ) : (
          <>
            <ol className="space-y-3">
              {f.steps.map((s) => (
                <HandoffStep key={s.key} done={s.done} active={s.active}>
                  {stepText[s.key]}
                </HandoffStep>
              ))}
            </ol>
            {f.slow && (
              <p className="text-[13px] text-ink-2">
                {agent.status === "working"
                  ? "It is in the middle of a turn: it hands over when that turn ends."
                  : "It has not answered yet."}{" "}
                If it does not, type <code className="rounded bg-panel-2 px-1 font-mono">/exit</code> in its terminal
                window and Korvane takes it from there.
              </p>
            )}
            {handoff?.state === "expired" && (
              <p className="text-[13px] text-ink-2">Nothing happened in 10 minutes, so the request was dropped.</p>
            )}
            {f.shownError && <ErrorBlock error={f.shownError} />}
            <footer className="flex items-center justify-between gap-2">
              <button
                type="button"
                className={classNames(button, "border border-line")}
                onClick={() => handoffCancel(agent.id).then(onClose, (e: unknown) => setError(String(e)))}
              >
                {f.resuming ? "Cancel" : "Cancel hand-off"}
              </button>
              {f.right === "trust" ? (
                <button
                  type="button"
                  className={classNames(button, "bg-brand-500 text-white")}
                  onClick={() => setTrust(true)}
                >
                  Trust this folder…
                </button>
              ) : f.right === "retry" ? (
                <button type="button" className={classNames(button, "bg-brand-500 text-white")} onClick={retry}>
                  Retry
                </button>
              ) : f.right === "again" ? (
                <button
                  type="button"
                  className={classNames(button, "bg-brand-500 text-white")}
                  onClick={() => handoffStart(agent.id, f.name, agent.cwd).catch((e: unknown) => setError(String(e)))}
                >
                  Ask again
                </button>
              ) : (
                <button type="button" className={classNames(button, "bg-brand-500 text-white")} onClick={onClose}>
                  Hide
                </button>
              )}
            </footer>
          </>
        )}
      </motion.div>
    </motion.div>
  );
}
