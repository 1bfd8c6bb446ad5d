import { useEffect, useRef, useState } from "react";
import { classNames } from "../../shell/format";
import { useEscape } from "../parts";
import { lazyView, useShownOnce } from "../../shell/lazyView";
import { useStore } from "../../shell/store";
import { useUnderway, type UnderwayStore } from "./store";

// The panel loads when the pill first opens.
const UnderwayPopover = lazyView(() => import("./UnderwayPanel").then((m) => m.UnderwayPopover));

const TONES: Record<string, string> = {
  ok: "border-green-500/50 bg-green-500/10 text-green-700 dark:text-green-300",
  warn: "border-amber-500/50 bg-amber-500/10 text-amber-700 dark:text-amber-300",
  bad: "border-red-500/50 bg-red-500/10 text-red-700 dark:text-red-300",
  neutral: "border-line-strong bg-panel text-ink-3",
};

/** The Underway pill of a view's header; nothing where the window keeps no Underway state. */
export function UnderwayPill() {
  const store = useUnderway();
  return store ? <Pill store={store} /> : null;
}

function Pill({ store }: { store: UnderwayStore }) {
  const state = useStore(store.state);
  const [open, setOpen] = useState(false);
  const shown = useShownOnce(open);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const tip = (e: Event) => (e as CustomEvent).detail === "underway" && setOpen(true);
    window.addEventListener("korvane:tip", tip);
    return () => window.removeEventListener("korvane:tip", tip);
  }, []);
  useEffect(() => {
    if (!open) return;
    const down = (e: MouseEvent) => box.current && !box.current.contains(e.target as Node) && setOpen(false);
    window.addEventListener("mousedown", down, true);
    return () => window.removeEventListener("mousedown", down, true);
  }, [open]);
  useEscape(() => setOpen(false), open);
  if (!state) return null;
  return (
    <div ref={box} className="relative shrink-0" data-underway-pill>
      <button
        type="button"
        aria-label={`${state.pill}: ${state.title}`}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className={classNames(
          "flex items-center gap-1.5 rounded-full border px-2.5 py-0.5 text-[12px] font-medium",
          TONES[state.tone] ?? TONES.neutral,
        )}
      >
        <span className={classNames("size-1.5 rounded-full bg-current", state.hold && "animate-pulse")} />
        {state.pill}
      </button>
      {shown && <UnderwayPopover open={open} store={store} state={state} />}
    </div>
  );
}
