import { invoke } from "../../shell/commands";
import { useEvent } from "../../shell/useEvent";
import { scriptToast } from "./model";

type Notify = (text: string, tone?: "info" | "error", action?: { label: string; run: () => void }) => void;

/** The main window's toasts for setup and archive scripts. */
export function useScriptToasts(notify: Notify): void {
  useEvent("korvane://script", (e) => {
    const t = scriptToast(e);
    const log = t.log;
    notify(
      t.text,
      t.tone,
      log === null
        ? undefined
        : { label: "Show log", run: () => void invoke("reveal_path", { path: log }).catch(() => {}) },
    );
  });
}
