import { Star, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { useNoticesHead } from "../../shell/notices";
import { useStore } from "../../shell/store";
import { inviteText, inviteTitle, modeNote, STAR_LABELS, type StarButtonState, type StarPrompt } from "./rules";
import type { StarStore } from "./store";

const CLOSE_AFTER: Record<string, number> = { starred: 2200, opened: 800 };

/**
 * Star through the core; the button's state follows the answer. A failure (no
 * browser could be opened) goes back to idle and says why.
 */
function useStarring(onOutcome?: (o: StarButtonState) => void) {
  const [state, setState] = useState<StarButtonState>("idle");
  const [failure, setFailure] = useState<string | null>(null);
  const star = () => {
    if (state !== "idle") return;
    setState("busy");
    setFailure(null);
    invoke("star_now").then(
      (o) => {
        const next: StarButtonState = o === "starred" ? "starred" : "opened";
        setState(next);
        onOutcome?.(next);
      },
      (e: unknown) => {
        setState("idle");
        setFailure(`Could not open GitHub: ${String(e)}`);
      },
    );
  };
  return [state, star, failure] as const;
}

function Failure({ text }: { text: string | null }) {
  return text ? (
    <p role="alert" className="mt-2 text-[12px] text-red-600 dark:text-red-400">
      {text}
    </p>
  ) : null;
}

const starButton =
  "flex items-center gap-1.5 rounded-md bg-brand-500 px-3 py-1 text-[13px] font-semibold text-white disabled:opacity-70";

/** The invitation, first in the notices column (above the toasts) while one is shown. */
export function StarInvite({ store }: { store: StarStore }) {
  const shown = useStore(store, (s) => s.shown);
  const column = useNoticesHead();
  if (!shown) return null;
  const invite = (
    <Invite key={JSON.stringify(shown)} prompt={shown} inColumn={!!column} onClose={() => store.close()} />
  );
  return column ? createPortal(invite, column) : invite;
}

function Invite({ prompt, inColumn, onClose }: { prompt: StarPrompt; inColumn: boolean; onClose: () => void }) {
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const [state, star, failure] = useStarring((o) => (timer.current = setTimeout(onClose, CLOSE_AFTER[o])));
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    button.current?.focus();
    return () => clearTimeout(timer.current);
  }, []);
  const dismiss = () => {
    if (state === "busy") return;
    if (state === "idle") void invoke("star_dismiss").catch(() => {});
    onClose();
  };
  const title = inviteTitle(prompt);
  return (
    <section
      role="complementary"
      aria-label={title}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.stopPropagation();
        dismiss();
      }}
      className={classNames(
        "pointer-events-auto relative rounded-xl border border-line-strong bg-canvas p-4 text-ink shadow-2xl",
        !inColumn && "fixed right-5 bottom-5 z-50 w-[360px]",
      )}
    >
      <button
        type="button"
        aria-label="Dismiss"
        onClick={dismiss}
        className="absolute top-3 right-3 text-ink-3 hover:text-ink"
      >
        <X size={15} />
      </button>
      <Star size={20} className="text-amber-500" fill="currentColor" />
      <h2 className="mt-2 pr-6 text-[14px] font-semibold">{title}</h2>
      <p className="mt-1 text-[13px] text-ink-2">{inviteText(prompt.reason)}</p>
      <div className="mt-3 flex gap-2">
        <button ref={button} type="button" className={starButton} disabled={state !== "idle"} onClick={star}>
          <Star size={13} /> {STAR_LABELS[state]}
        </button>
        {state === "idle" && (
          <button
            type="button"
            onClick={dismiss}
            className="rounded-md px-2 py-1 text-[13px] text-ink-2 hover:bg-black/5"
          >
            Not now
          </button>
        )}
      </div>
      <Failure text={failure} />
      <p className="mt-2 text-[11px] text-ink-3">{modeNote(prompt)}</p>
    </section>
  );
}

const WELCOME_SAMPLE: StarPrompt = { reason: "turn", minutes: null, mode: "gh", login: "octocat" };

// The tip that lands the tour comes before the nudge is drawn: remember it.
let welcomeTip = false;
const heardTip = (e: Event) => {
  if ((e as CustomEvent).detail === "welcome:done") welcomeTip = true;
};
if (typeof window !== "undefined") window.addEventListener("korvane:tip", heardTip);

/** The nudge on the welcome tour's final screen. */
export function StarNudge() {
  const [prompt, setPrompt] = useState<StarPrompt | null>(null);
  const [state, star, failure] = useStarring();
  useEffect(() => {
    let live = true;
    if (welcomeTip) {
      setPrompt(WELCOME_SAMPLE);
      return;
    }
    invoke("star_event", { event: { kind: "turn" } }).then(
      (p) => live && p && setPrompt(p),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  if (!prompt) return null;
  return (
    <div className="mt-4 rounded-xl border border-line p-4 text-left">
      <Star size={18} className="text-amber-500" fill="currentColor" />
      <p className="mt-1 text-[14px] font-bold">Enjoying it so far?</p>
      <p className="mt-1 text-[13px] text-ink-2">
        Korvane is free and built by one person. A GitHub star helps other Claude Code users find it.
      </p>
      <div className="mt-2 flex items-center gap-3">
        <button type="button" className={starButton} disabled={state !== "idle"} onClick={star}>
          <Star size={13} /> {STAR_LABELS[state]}
        </button>
        <span className="text-[11px] text-ink-3">{modeNote(prompt, true)}</span>
      </div>
      <Failure text={failure} />
    </div>
  );
}
