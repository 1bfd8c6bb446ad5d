// One of Korvane's logs, shown in the page where no desktop opener can show it.
import { useEffect, useState } from "react";
import { invoke } from "../../shell/commands";
import { Modal } from "../parts";
import { closeLog } from "./pageDialogs";
import { projectName } from "../../shell/format";

export function LogView({ path }: { path: string }) {
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    invoke("log_text", { path }).then(setText, (e) => setError(String(e)));
  }, [path]);
  const name = projectName(path) || path;
  return (
    <div className="relative z-[60]">
      <Modal
        label={`Log ${name}`}
        top="8vh"
        className="flex max-h-[80vh] w-[820px] max-w-[94vw] flex-col"
        onClose={closeLog}
      >
        <div className="flex items-center gap-3 border-b border-line px-5 py-3">
          <h2 className="min-w-0 flex-1 truncate text-[15px] font-semibold" title={path}>
            {name}
          </h2>
          <button
            type="button"
            onClick={closeLog}
            className="rounded px-2 py-1 text-sm text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
          >
            Close
          </button>
        </div>
        {error ? (
          <p role="alert" className="px-5 py-4 text-[13px] text-red-600 dark:text-red-400">
            {error}
          </p>
        ) : (
          <pre
            data-log-text
            className="min-h-[160px] flex-1 overflow-auto bg-panel px-5 py-3 font-mono text-[12px] leading-snug whitespace-pre-wrap text-ink"
          >
            {text === null ? "Loading…" : text || "The log is empty."}
          </pre>
        )}
      </Modal>
    </div>
  );
}
