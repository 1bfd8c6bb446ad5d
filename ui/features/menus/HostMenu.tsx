// The browser host has no native menus: it sends the menu to the page, which
// draws it where the pointer last was and answers the pick.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { hostCall } from "../../shell/bridge";
import { useEvent } from "../../shell/useEvent";
import type { MenuSpec } from "../../shell/types";

type HostItem = MenuSpec & { items?: HostItem[]; checked?: boolean };

/** A menu accelerator as this platform writes it: the primary modifier is Ctrl+Shift. */
export function acceleratorLabel(accelerator: string): string {
  return accelerator
    .split("+")
    .flatMap((part) =>
      /^(CmdOrCtrl|CommandOrControl|Cmd|Command)$/i.test(part) ? ["Ctrl", "Shift"] : [part === "Option" ? "Alt" : part],
    )
    .filter((part, i, all) => all.indexOf(part) === i)
    .join("+");
}

let lastPointer = { x: 0, y: 0 };
if (typeof window !== "undefined")
  for (const type of ["pointerdown", "contextmenu"] as const)
    window.addEventListener(
      type,
      (e) => {
        lastPointer = { x: e.clientX, y: e.clientY };
      },
      true,
    );

export function HostMenu() {
  const [menu, setMenu] = useState<{ items: HostItem[]; x: number; y: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: 0, top: 0 });
  useEvent("host:popup-menu", (p) => {
    if (p && Array.isArray(p.items)) setMenu({ items: p.items, ...lastPointer });
  });
  useLayoutEffect(() => {
    if (!menu || !box.current) return;
    const r = box.current.getBoundingClientRect();
    setPos({
      left: Math.max(4, Math.min(menu.x, window.innerWidth - r.width - 4)),
      top: Math.max(4, menu.y + r.height > window.innerHeight - 4 ? menu.y - r.height : menu.y),
    });
  }, [menu]);
  useEffect(() => {
    if (!menu) return;
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== "Escape") return;
      if (e instanceof MouseEvent && box.current?.contains(e.target as Node)) return;
      setMenu(null);
    };
    window.addEventListener("keydown", close, true);
    window.addEventListener("mousedown", close, true);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("keydown", close, true);
      window.removeEventListener("mousedown", close, true);
      window.removeEventListener("blur", close);
    };
  }, [menu]);
  if (!menu) return null;
  const pick = (id: string) => {
    setMenu(null);
    hostCall("menu_pick", { id }).catch(() => {});
  };
  const render = (items: HostItem[]) =>
    items.map((item, i) =>
      item.separator ? (
        <div key={i} role="separator" className="my-1 h-px bg-line-strong" />
      ) : item.items ? (
        <div key={i} className="px-3 py-1 text-xs text-ink-3">
          {item.text}
          <div className="pl-2">{render(item.items)}</div>
        </div>
      ) : (
        <button
          key={i}
          type="button"
          role="menuitem"
          disabled={item.enabled === false}
          onClick={() => item.id && pick(item.id)}
          className="flex w-full items-center justify-between gap-6 rounded px-3 py-1 text-left text-[13px] text-ink enabled:hover:bg-brand-500 enabled:hover:text-white disabled:opacity-45"
        >
          <span>{item.text}</span>
          {item.accelerator && <span className="text-xs text-ink-3">{acceleratorLabel(item.accelerator)}</span>}
        </button>
      ),
    );
  return (
    <div
      ref={box}
      role="menu"
      style={{ left: pos.left, top: pos.top }}
      className="fixed z-[60] min-w-48 rounded-lg border border-line-strong bg-canvas p-1 shadow-xl"
    >
      {render(menu.items)}
    </div>
  );
}
