// Page-wide error reporting into the core's log, and the hidden-window mark.
import { invoke } from "./commands";

export const REPORT_LIMIT = 4000;

/** Sends a line to the core's log (`frontend_log`); failures are ignored. */
export function reportPageError(level: string, message: string): void {
  try {
    invoke("frontend_log", { level, message: Array.from(message).slice(0, REPORT_LIMIT).join("") }).catch(() => {});
  } catch {
    // the bridge itself failed; nothing to report to
  }
}

export function errorEventMessage(ev: ErrorEvent): string {
  return `${ev.message} @ ${ev.filename}:${ev.lineno}:${ev.colno}`;
}

export function rejectionMessage(reason: unknown): string {
  if (reason instanceof Error) return `${reason.message}\n${reason.stack ?? ""}`;
  return String(reason);
}

export function installErrorReporting(target: Window = window): void {
  target.addEventListener("error", (ev) => reportPageError("error", errorEventMessage(ev)));
  target.addEventListener("unhandledrejection", (ev) =>
    reportPageError("unhandledrejection", rejectionMessage(ev.reason)),
  );
}

/** `data-hidden` on the root element exactly while the document is hidden. */
export function markHidden(doc: Document = document): void {
  if (doc.hidden) doc.documentElement.setAttribute("data-hidden", "");
  else doc.documentElement.removeAttribute("data-hidden");
}
