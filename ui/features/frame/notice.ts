// The desktop notice an agent that asks for the user raises.
import type { useToasts } from "../parts";

export function desktopNotice(title: string, body: string) {
  try {
    if (typeof Notification === "undefined") return;
    const show = () => new Notification(title, { body });
    if (Notification.permission === "granted") show();
    else if (Notification.permission === "default")
      void Notification.requestPermission().then(
        (p) => p === "granted" && show(),
        () => {},
      );
  } catch {
    // Notices are a courtesy; nothing to report.
  }
}

export type Notify = ReturnType<typeof useToasts>["notify"];
