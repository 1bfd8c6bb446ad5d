// The toasts, sliding in and out. Mounted with the first toast (see ToastStack),
// so every toast, the first one too, animates in.
import { classNames } from "../../shell/format";
import { AnimatePresence, motion } from "../../shell/motion";
import type { Toast } from "./Toasts";

export function ToastList({ toasts }: { toasts: Toast[] }) {
  return (
    <AnimatePresence>
      {toasts.map((t) => (
        <motion.div
          key={t.id}
          layout
          role="status"
          initial={{ opacity: 0, y: 8, scale: 0.98 }}
          animate={{ opacity: 1, y: 0, scale: 1 }}
          exit={{ opacity: 0, y: 4 }}
          className={classNames(
            "pointer-events-auto rounded-xl border px-4 py-2.5 text-sm break-words shadow-lg backdrop-blur select-text",
            t.tone === "error"
              ? "border-red-300 bg-red-50/95 text-red-800 dark:border-red-800 dark:bg-red-950/90 dark:text-red-200"
              : "border-line-strong bg-canvas/95 text-ink-2",
          )}
        >
          {t.text}
          {t.action && (
            <button
              type="button"
              onClick={t.action.run}
              className="ml-2 rounded bg-brand-500 px-2 py-0.5 text-xs font-semibold text-white"
            >
              {t.action.label}
            </button>
          )}
        </motion.div>
      ))}
    </AnimatePresence>
  );
}
