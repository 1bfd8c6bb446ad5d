// Core events that only tell the user something: a toast each.
import { invoke } from "../../shell/commands";
import { useEvent } from "../../shell/useEvent";
import { reportFailure } from "../browserhost";
import type { Notify } from "./notice";
import { fileName } from "./selection";

export function useNoticeEvents(notify: Notify) {
  useEvent("korvane://resumed", (p) =>
    notify(`Back online: ${p?.name || "an agent"} carries on where the connection dropped`),
  );
  useEvent("korvane://update-none", (v) => notify(`You're up to date: Korvane ${v} is the latest version.`));
  useEvent("korvane://update-error", (e) => notify(`Could not check for updates: ${e}`, "error"));
  useEvent("korvane://download", (p) => {
    if (!p?.success) notify("The download failed.", "error");
    else
      notify(
        `Saved ${fileName(p.path)} to Downloads.`,
        "info",
        p.path
          ? {
              label: "Show in the file manager",
              run: () => void invoke("reveal_path", { path: p.path! }).catch(reportFailure("Could not show the file")),
            }
          : undefined,
      );
  });
  useEvent("korvane://scheduler", (p) => {
    const n = p?.name || (p?.sessionId ?? "").slice(0, 8);
    if (p?.state === "resumed") notify(`Resumed ${n} to run its scheduled Up next item.`);
    else if (p?.state === "error") notify(schedulerFailure(n, p.error), "error");
  });
}

/** The toast of a scheduled resume that failed; the core's sentence keeps one full stop. */
export function schedulerFailure(name: string, error: string | null | undefined): string {
  const why = (error || "unknown error").trim().replace(/\.+$/, "");
  return `Could not resume ${name} for its scheduled item: ${why}. Korvane retries in 10 minutes.`;
}
