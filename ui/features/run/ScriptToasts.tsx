import { transportKind } from "../../shell/bridge";
import { invoke } from "../../shell/commands";
import { showLog } from "../browserhost";
import { useEvent } from "../../shell/useEvent";
import { scriptToast } from "./model";

type Notify = (
  text: string,
  tone?: "info" | "error",
  action?: { label: string; run: () => void },
  topic?: string,
) => void;

/** The main window's toasts for setup and archive scripts. */
export function useScriptToasts(notify: Notify): void {
  useEvent("korvane://script", (e) => {
    const t = scriptToast(e);
    const log = t.log;
    // A script's end replaces its "Running…" toast.
    const topic = `script:${e.kind}:${e.workspace}`;
    notify(t.text, t.tone, log === null ? undefined : { label: "Show log", run: () => openLog(log) }, topic);
  });
}

// A browser tab may be far from the machine's file manager: its logs open in the page,
// as they do wherever the desktop's opener fails.
function openLog(path: string): void {
  if (transportKind() === "socket") showLog(path);
  else invoke("reveal_path", { path }).catch(() => showLog(path));
}
