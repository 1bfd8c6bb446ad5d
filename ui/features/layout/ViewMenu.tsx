// The "Layout and text size" menu of the main, float and grid windows: the
// layouts as pictures, moving the main window's panes to a window of their own,
// the compact-panes switch and the text-size steps.
import { AppWindow } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { classNames } from "../../shell/format";
import { LayoutIcon } from "./LayoutIcon";
import { LAYOUT_CHOICES, type LayoutCode } from "./split";

const KEY = "text-[11px] font-normal tracking-normal normal-case text-ink-3";

interface Props {
  current: LayoutCode;
  onLayout: (code: LayoutCode) => void;
  scale: number;
  onStep: (step: -1 | 0 | 1) => void;
  compact?: { on: boolean; toggle: () => void };
  /** The key that opens it, shown in the button's tooltip. */
  shortcut?: string;
  /** A secondary window shows one layout at a time, so a pick closes the menu there. */
  closeOnPick?: boolean;
  /** "Move these panes to a new window", offered when given. */
  onMoveToWindow?: () => void;
}

export function ViewMenu({ current, onLayout, scale, onStep, compact, shortcut, closeOnPick, onMoveToWindow }: Props) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onTip = (e: Event) => (e as CustomEvent).detail === "view-menu" && setOpen(true);
    window.addEventListener("korvane:tip", onTip);
    return () => window.removeEventListener("korvane:tip", onTip);
  }, []);
  useEffect(() => {
    if (!open) return;
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent ? e.key === "Escape" : !box.current?.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener("mousedown", close, true);
    window.addEventListener("keydown", close, true);
    return () => {
      window.removeEventListener("mousedown", close, true);
      window.removeEventListener("keydown", close, true);
    };
  }, [open]);
  const step = (s: -1 | 0 | 1, label: string, disabled: boolean, body: React.ReactNode) => (
    <button
      type="button"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={() => onStep(s)}
      className={classNames(
        "rounded border border-line disabled:opacity-40",
        s === 0 ? "flex-1 py-1 text-xs tabular-nums" : "grid h-7 w-9 place-items-center text-xs font-semibold",
      )}
    >
      {body}
    </button>
  );
  return (
    <div ref={box} className="relative" data-window-menu>
      <button
        type="button"
        title={shortcut ? `Layout and text size (${shortcut})` : "Layout and text size"}
        aria-label="Layout and text size"
        onClick={() => setOpen(!open)}
        className="grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
      >
        <LayoutIcon code={current} />
      </button>
      {open && (
        <div
          role="menu"
          className="absolute top-9 right-0 z-30 w-[248px] rounded-xl border border-line-strong bg-canvas p-3 text-ink shadow-xl"
        >
          <p className="flex items-baseline gap-1.5 text-[11px] font-semibold tracking-wide text-ink-3 uppercase">
            Layout{shortcut && <span className={KEY}>{shortcut} split / one</span>}
          </p>
          <div className="mt-2 grid grid-cols-4 gap-1">
            {LAYOUT_CHOICES.map((c) => (
              <button
                key={c.code}
                type="button"
                title={c.label}
                aria-label={c.label}
                aria-pressed={c.code === current}
                data-layout-choice={c.code}
                onClick={() => {
                  if (closeOnPick) setOpen(false);
                  onLayout(c.code);
                }}
                className={classNames(
                  "grid h-8 place-items-center rounded-md border",
                  c.code === current
                    ? "border-brand-500 bg-brand-500/10 text-brand-600 dark:text-brand-300"
                    : "border-line text-ink-2 hover:bg-black/5 dark:hover:bg-white/10",
                )}
              >
                <LayoutIcon code={c.code} size={20} />
              </button>
            ))}
          </div>
          {onMoveToWindow && (
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setOpen(false);
                onMoveToWindow();
              }}
              className="mt-3 flex w-full items-start gap-2 rounded-md px-1.5 py-1 text-left hover:bg-black/5 dark:hover:bg-white/10"
            >
              <AppWindow size={15} className="mt-0.5 shrink-0 text-ink-2" />
              <span>
                <span className="block text-[13px]">Move these panes to a new window</span>
                <span className="block text-[11px] text-ink-3">A window with a grid of its own</span>
              </span>
            </button>
          )}
          {compact && (
            <label
              className={classNames(
                "mt-3 flex items-start gap-2 text-[13px]",
                current === "1" && "cursor-not-allowed opacity-60",
              )}
            >
              <input
                type="checkbox"
                role="switch"
                className="mt-0.5"
                checked={compact.on}
                disabled={current === "1"}
                onChange={compact.toggle}
              />
              <span>
                Compact panes
                <span className="block text-xs text-ink-3">One line per pane, tabs as icons</span>
              </span>
            </label>
          )}
          <p className="mt-3 flex items-baseline gap-1.5 text-[11px] font-semibold tracking-wide text-ink-3 uppercase">
            Text size<span className={KEY}>Ctrl+Shift++ Ctrl+Shift+−</span>
          </p>
          <div className="mt-2 flex items-center gap-1">
            {step(-1, "Smaller text", scale <= 0.8, "A−")}
            {step(0, "Back to the default size", false, `${Math.round(scale * 100)}%`)}
            {step(1, "Bigger text", scale >= 1.6, "A+")}
          </div>
        </div>
      )}
    </div>
  );
}
