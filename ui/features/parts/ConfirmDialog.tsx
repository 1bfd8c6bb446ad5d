import { TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useEscape } from "./useEscape";

export interface ConfirmRequest {
  title: string;
  body: string;
  action: string;
  run: () => Promise<void>;
}

/** Asks before a destructive action; it cannot be dismissed while the action runs. */
export function ConfirmDialog({ request, onDone }: { request: ConfirmRequest; onDone: () => void }) {
  const [working, setWorking] = useState(false);
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  // While the action runs Escape is still caught, so it closes nothing beneath.
  useEscape(() => !working && onDone());
  return (
    <div
      className="fixed inset-0 z-50 flex justify-center bg-black/25 pt-[18vh] backdrop-blur-[2px]"
      onMouseDown={(e) => e.target === e.currentTarget && !working && onDone()}
    >
      <div
        role="alertdialog"
        aria-label={request.title}
        className="h-fit w-[420px] max-w-[92vw] rounded-xl border border-line-strong bg-canvas p-5 text-ink shadow-2xl"
      >
        <div className="flex gap-3">
          <span className="grid size-9 shrink-0 place-items-center rounded-lg bg-red-500/12 text-red-600 dark:text-red-400">
            <TriangleAlert size={18} />
          </span>
          <div>
            <h2 className="text-[15px] font-semibold">{request.title}</h2>
            <p className="mt-1 text-sm text-ink-2">{request.body}</p>
          </div>
        </div>
        <div className="mt-5 flex justify-end gap-2 text-sm">
          <button
            ref={cancel}
            type="button"
            disabled={working}
            onClick={onDone}
            className="rounded-md px-3 py-1.5 hover:bg-black/5 disabled:opacity-50 dark:hover:bg-white/10"
          >
            Cancel
          </button>
          <button
            type="button"
            disabled={working}
            onClick={async () => {
              setWorking(true);
              await request.run().catch(() => {});
              setWorking(false);
              onDone();
            }}
            className="rounded-md bg-red-600 px-3 py-1.5 font-semibold text-white hover:bg-red-700 disabled:opacity-70"
          >
            {working ? "Working…" : request.action}
          </button>
        </div>
      </div>
    </div>
  );
}
