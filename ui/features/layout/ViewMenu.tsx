// The "Layout and text size" menu of the main, float and grid windows: the
// layouts, the text-size steps, in a grid the compact-panes switch and, in the
// main window, moving the panes to a window of their own.
import { AppWindow, Columns2, Minus, Plus } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { classNames } from "../../shell/format";
import { LAYOUT_CHOICES, type LayoutCode } from "./split";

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
        s === 0 ? "flex-1 py-1 text-xs tabular-nums" : "grid size-7 place-items-center",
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
        <Columns2 size={16} />
      </button>
      {open && (
        <div
          role="menu"
          className="absolute top-9 right-0 z-30 w-[248px] rounded-xl border border-line-strong bg-canvas p-3 text-ink shadow-xl"
        >
          <p className="text-[11px] font-semibold tracking-wide text-ink-3 uppercase">Layout</p>
          <div className="mt-2 grid grid-cols-4 gap-1">
            {LAYOUT_CHOICES.map((c) => (
              <button
                key={c.code}
                type="button"
                title={c.label}
                aria-pressed={c.code === current}
                data-layout-choice={c.code}
                onClick={() => {
                  if (closeOnPick) setOpen(false);
                  onLayout(c.code);
                }}
                className={classNames(
                  "rounded-md border px-1 py-1 font-mono text-[11px]",
                  c.code === current ? "border-brand-500 bg-brand-500/10" : "border-line",
                )}
              >
                {c.code}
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
          <p className="mt-3 text-[11px] font-semibold tracking-wide text-ink-3 uppercase">Text size</p>
          <div className="mt-2 flex items-center gap-1">
            {step(-1, "Smaller text", scale <= 0.8, <Minus size={13} />)}
            {step(0, "Back to the default size", false, `${Math.round(scale * 100)}%`)}
            {step(1, "Bigger text", scale >= 1.6, <Plus size={13} />)}
          </div>
          {compact && (
            <label className="mt-3 flex items-center gap-2 text-[13px]">
              <input type="checkbox" checked={compact.on} onChange={compact.toggle} />
              Compact panes
            </label>
          )}
        </div>
      )}
    </div>
  );
}
