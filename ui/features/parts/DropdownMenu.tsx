// An in-page menu under (or above) its trigger, run by keyboard or pointer.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { classNames } from "../../shell/format";

export interface DropdownItem {
  id: string;
  label: string;
  description?: string;
  shortcut?: string;
  danger?: boolean;
  disabledReason?: string;
  run: () => void;
}

/** The next enabled item from `from` in `step` direction, wrapping; -1 when none is enabled. */
export function nextEnabled(items: readonly DropdownItem[], from: number, step: 1 | -1): number {
  for (let k = 1; k <= items.length; k++) {
    const i = (((from + step * k) % items.length) + items.length) % items.length;
    if (!items[i].disabledReason) return i;
  }
  return -1;
}

/** Where the menu goes: below the trigger, or above when the bottom has no room and the top has. */
export function placeMenu(
  trigger: DOMRect,
  menu: { width: number; height: number },
  view: { width: number; height: number },
  align: "left" | "right",
) {
  let left = align === "right" ? trigger.right - menu.width : trigger.left;
  left = Math.max(8, Math.min(left, view.width - menu.width - 8));
  let top = trigger.bottom + 6;
  if (top + menu.height > view.height - 8 && trigger.top - 6 - menu.height > 8) top = trigger.top - 6 - menu.height;
  return { left, top };
}

interface Props {
  trigger: (toggle: () => void, open: boolean) => ReactNode;
  items: DropdownItem[];
  header?: ReactNode;
  align?: "left" | "right";
  /** Open from the start (a developer switch asks for the menu). */
  startOpen?: boolean;
}

export function DropdownMenu({ trigger, items, header, align = "right", startOpen = false }: Props) {
  const [open, setOpen] = useState(startOpen);
  const [hi, setHi] = useState(-1);
  const [pos, setPos] = useState({ left: 0, top: 0 });
  const anchor = useRef<HTMLSpanElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const place = () => {
    if (!anchor.current || !menu.current) return;
    const r = menu.current.getBoundingClientRect();
    setPos(
      placeMenu(
        anchor.current.getBoundingClientRect(),
        r,
        { width: window.innerWidth, height: window.innerHeight },
        align,
      ),
    );
  };
  useLayoutEffect(() => {
    if (!open) return;
    place();
    setHi(nextEnabled(items, -1, 1));
    menu.current?.focus();
    const frame = requestAnimationFrame(place);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
    // Placed when it opens; the items are read at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      const t = e.target as Node;
      if (!menu.current?.contains(t) && !anchor.current?.contains(t)) setOpen(false);
    };
    window.addEventListener("mousedown", outside, true);
    return () => window.removeEventListener("mousedown", outside, true);
  }, [open]);
  const runItem = (item: DropdownItem | undefined) => {
    if (!item || item.disabledReason) return;
    setOpen(false);
    item.run();
  };
  return (
    <>
      <span ref={anchor} className="inline-flex">
        {trigger(() => setOpen((o) => !o), open)}
      </span>
      {open && (
        <div
          ref={menu}
          role="menu"
          tabIndex={-1}
          style={{ left: pos.left, top: pos.top }}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown" || e.key === "ArrowUp")
              setHi(nextEnabled(items, hi, e.key === "ArrowDown" ? 1 : -1));
            else if (e.key === "Enter") runItem(items[hi]);
            else if (e.key === "Escape") setOpen(false);
            else return;
            e.preventDefault();
            e.stopPropagation();
          }}
          className="fixed z-[70] w-80 rounded-xl border border-line-strong bg-canvas p-1 text-ink shadow-xl outline-none"
        >
          {header && <div className="border-b border-line px-3 py-2 text-xs text-ink-2">{header}</div>}
          {items.map((item, i) => (
            <div
              key={item.id}
              role="menuitem"
              aria-disabled={!!item.disabledReason}
              onMouseMove={() => !item.disabledReason && setHi(i)}
              onClick={() => runItem(item)}
              className={classNames(
                "rounded-lg px-3 py-1.5",
                item.disabledReason && "opacity-55",
                hi === i && (item.danger ? "bg-red-500/10" : "bg-black/5 dark:bg-white/10"),
              )}
            >
              <div className="flex items-center justify-between gap-3">
                <span
                  className={classNames(
                    "text-[13px] font-semibold",
                    item.danger && !item.disabledReason && "text-red-600 dark:text-red-400",
                  )}
                >
                  {item.label}
                </span>
                {item.shortcut && <span className="text-[11px] text-ink-3">{item.shortcut}</span>}
              </div>
              <p className="text-xs text-ink-3">{item.disabledReason ?? item.description}</p>
            </div>
          ))}
        </div>
      )}
    </>
  );
}
