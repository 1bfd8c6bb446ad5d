import { TriangleAlert } from "lucide-react";
import { motion } from "../../shell/motion";
import { useEffect } from "react";
import { disposeTerminal, TerminalView } from "../terminal";

/** The failed command's sentence: red, monospace, selectable, scrolling beyond 128 px. */
export function ErrorBlock({ error }: { error: string }) {
  return (
    <pre
      data-error-block
      className="max-h-32 overflow-auto rounded-md border border-red-300 bg-red-50 px-3 py-2 font-mono text-xs whitespace-pre-wrap text-red-800 select-text dark:border-red-900 dark:bg-red-950/60 dark:text-red-200"
    >
      {error}
    </pre>
  );
}

const trustKey = (cwd: string) => `trust:${cwd}`;

/** Runs `claude` in the folder so the user can answer its own trust question, then retries. */
export function TrustPanel({ cwd, onRetry, onCancel }: { cwd: string; onRetry: () => void; onCancel: () => void }) {
  const key = trustKey(cwd);
  useEffect(() => () => disposeTerminal(key), [key]);
  return (
    <div data-trust-panel className="space-y-3">
      <p className="flex gap-2 rounded-md bg-amber-400/15 px-3 py-2 text-[13px] text-amber-900 dark:text-amber-200">
        <TriangleAlert size={16} className="mt-0.5 shrink-0" />
        <span>
          Claude Code has not been trusted in <span className="font-mono">{cwd}</span> yet. In the prompt below choose
          “Yes, I trust this folder” (press <b>↓</b>, then <b>Enter</b>: “No” comes selected), then retry.
        </span>
      </p>
      <div className="h-64 overflow-hidden rounded-md border border-line bg-black">
        <TerminalView agentKey={key} argv={["claude"]} cwd={cwd} />
      </div>
      <div className="flex justify-end gap-2">
        <button type="button" onClick={onCancel} className="rounded-md border border-line px-3 py-1.5 text-sm">
          Cancel
        </button>
        <button
          type="button"
          onClick={() => {
            disposeTerminal(key);
            onRetry();
          }}
          className="rounded-md bg-brand-500 px-3 py-1.5 text-sm font-semibold text-white"
        >
          I accepted it — retry
        </button>
      </div>
    </div>
  );
}

export interface TrustAsk {
  sessionId: string;
  name: string;
  folder: string;
  retry?: () => void;
}

/** The modal for a reopening or restart that failed on an untrusted folder. */
export function TrustDialog({
  ask,
  onRetry,
  onCancel,
}: {
  ask: TrustAsk | null;
  onRetry: () => void;
  onCancel: () => void;
}) {
  if (!ask) return null;
  const reopening = !!ask.retry;
  return (
    <div className="fixed inset-0 z-50 flex justify-center bg-black/30 pt-[12vh] backdrop-blur-[2px]">
      <motion.div
        role="dialog"
        aria-label="Trust this folder"
        initial={{ opacity: 0, y: -12, scale: 0.98 }}
        animate={{ opacity: 1, y: 0, scale: 1 }}
        transition={{ type: "spring", stiffness: 420, damping: 32 }}
        className="h-fit w-[640px] max-w-[calc(100vw-32px)] space-y-3 rounded-xl border border-line-strong bg-canvas p-5 text-ink shadow-2xl"
      >
        <h2 className="text-base font-semibold">
          {reopening ? `${ask.name} can't open here yet` : `${ask.name} can't restart yet`}
        </h2>
        <p className="text-sm text-ink-2">
          {reopening
            ? "Nothing was lost: its conversation is saved and goes on once the folder is trusted."
            : "It is still running, nothing was lost. It stays on its current version until the folder is trusted."}
        </p>
        <TrustPanel key={ask.folder} cwd={ask.folder} onRetry={onRetry} onCancel={onCancel} />
      </motion.div>
    </div>
  );
}
