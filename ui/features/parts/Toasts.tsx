import { AnimatePresence, motion } from "motion/react";
import { useCallback, useState } from "react";
import { classNames } from "../../shell/format";
import { setNoticesHead } from "../../shell/notices";

export interface Toast {
  id: number;
  text: string;
  tone: "info" | "error";
  action?: { label: string; run: () => void };
}

/** Error toasts stay 7 s, toasts with an action 8 s, others 3.5 s. */
export const toastLife = (t: Pick<Toast, "tone" | "action">) => (t.tone === "error" ? 7000 : t.action ? 8000 : 3500);

export function useToasts() {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const notify = useCallback((text: string, tone: Toast["tone"] = "info", action?: Toast["action"]) => {
    const t: Toast = { id: Date.now() + Math.random(), text, tone, ...(action ? { action } : {}) };
    setToasts((list) => [...list, t]);
    setTimeout(() => setToasts((list) => list.filter((x) => x.id !== t.id)), toastLife(t));
  }, []);
  return { toasts, notify };
}

export function ToastStack({ toasts }: { toasts: Toast[] }) {
  return (
    <div className="pointer-events-none fixed right-5 bottom-5 z-50 flex w-[360px] flex-col gap-2">
      <div ref={setNoticesHead} className="contents" />
      <AnimatePresence initial={false}>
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
    </div>
  );
}
