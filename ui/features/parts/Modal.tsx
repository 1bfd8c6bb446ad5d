import { type ReactNode } from "react";
import { classNames } from "../../shell/format";
import { useEscape } from "./useEscape";

/**
 * A dialog over a dimmed backdrop. Escape (caught before anything else of the
 * window) and a press on the backdrop itself close it.
 */
export function Modal({
  label,
  top,
  className,
  onClose,
  children,
}: {
  label: string;
  top: string;
  className: string;
  onClose: () => void;
  children: ReactNode;
}) {
  useEscape(onClose);
  return (
    <div
      className="fixed inset-0 z-50 flex justify-center bg-black/30 backdrop-blur-[1px]"
      style={{ paddingTop: top }}
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div
        role="dialog"
        aria-label={label}
        className={classNames("h-fit rounded-xl border border-line-strong bg-canvas text-ink shadow-2xl", className)}
      >
        {children}
      </div>
    </div>
  );
}
