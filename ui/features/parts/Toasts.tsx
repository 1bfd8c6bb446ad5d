import { useCallback, useState } from "react";
import { lazyView, useShownOnce } from "../../shell/lazyView";
import { setNoticesHead } from "../../shell/notices";

// The animated list loads with the first toast.
const ToastList = lazyView(() => import("./ToastList").then((m) => m.ToastList));

export interface Toast {
  id: number;
  text: string;
  tone: "info" | "error";
  action?: { label: string; run: () => void };
  /** A later toast of the same topic takes this one's place. */
  topic?: string;
}

/** Error toasts stay 7 s, toasts with an action 8 s, others 3.5 s. */
export const toastLife = (t: Pick<Toast, "tone" | "action">) => (t.tone === "error" ? 7000 : t.action ? 8000 : 3500);

export function useToasts() {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const notify = useCallback((text: string, tone: Toast["tone"] = "info", action?: Toast["action"], topic?: string) => {
    const t: Toast = {
      id: Date.now() + Math.random(),
      text,
      tone,
      ...(action ? { action } : {}),
      ...(topic ? { topic } : {}),
    };
    setToasts((list) => [...list.filter((x) => !topic || x.topic !== topic), t]);
    setTimeout(() => setToasts((list) => list.filter((x) => x.id !== t.id)), toastLife(t));
  }, []);
  return { toasts, notify };
}

export function ToastStack({ toasts }: { toasts: Toast[] }) {
  const shown = useShownOnce(toasts.length > 0);
  return (
    <div className="pointer-events-none fixed right-5 bottom-5 z-50 flex w-[360px] flex-col gap-2">
      <div ref={setNoticesHead} className="contents" />
      {shown && <ToastList toasts={toasts} />}
    </div>
  );
}
