// One tooltip per window: `Tip` shows its content beside its element, the layer
// draws it; the in-page events `korvane:tip` (with a Tip's id) and
// `korvane:tip-hide` show and hide it from elsewhere.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";

type Side = "right" | "bottom";
interface Shown {
  content: ReactNode;
  rect: DOMRect;
  side: Side;
}
interface Layer {
  show: (content: ReactNode, rect: DOMRect, side: Side) => void;
  hide: () => void;
}

const LayerContext = createContext<Layer | null>(null);
export const HIDE_DELAY_MS = 90;

export function TooltipLayer({ children }: { children: ReactNode }) {
  const [shown, setShown] = useState<Shown | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  const show = useCallback((content: ReactNode, rect: DOMRect, side: Side) => {
    cancel();
    setShown({ content, rect, side });
  }, []);
  const hide = useCallback(() => {
    cancel();
    timer.current = setTimeout(() => setShown(null), HIDE_DELAY_MS);
  }, []);
  useEffect(() => {
    window.addEventListener("korvane:tip-hide", hide);
    return () => {
      window.removeEventListener("korvane:tip-hide", hide);
      cancel();
    };
  }, [hide]);
  const style = shown
    ? shown.side === "right"
      ? { left: shown.rect.right + 10, top: shown.rect.top + shown.rect.height / 2, transform: "translateY(-50%)" }
      : { left: shown.rect.left + shown.rect.width / 2, top: shown.rect.bottom + 8, transform: "translateX(-50%)" }
    : undefined;
  return (
    <LayerContext.Provider value={{ show, hide }}>
      {children}
      {shown && (
        <div
          role="tooltip"
          style={style}
          className="pointer-events-none fixed z-[80] max-w-72 rounded-lg border border-line-strong bg-canvas px-2.5 py-1.5 text-xs text-ink shadow-lg"
        >
          {shown.content}
        </div>
      )}
    </LayerContext.Provider>
  );
}

export function Tip({
  content,
  side = "right",
  id,
  children,
}: {
  content: ReactNode;
  side?: Side;
  id?: string;
  children: ReactNode;
}) {
  const layer = useContext(LayerContext);
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!id || !layer || !content) return;
    const on = (e: Event) => {
      if ((e as CustomEvent).detail === id && box.current)
        layer.show(content, box.current.getBoundingClientRect(), side);
    };
    window.addEventListener("korvane:tip", on);
    return () => window.removeEventListener("korvane:tip", on);
  }, [id, layer, content, side]);
  if (!layer || !content) return <>{children}</>;
  const show = () => box.current && layer.show(content, box.current.getBoundingClientRect(), side);
  return (
    <span
      ref={box}
      data-tip-id={id}
      className="inline-flex"
      onPointerEnter={show}
      onPointerLeave={layer.hide}
      onPointerDown={layer.hide}
      onBlur={layer.hide}
      onFocus={(e) => e.target.matches(":focus-visible") && show()}
    >
      {children}
    </span>
  );
}
