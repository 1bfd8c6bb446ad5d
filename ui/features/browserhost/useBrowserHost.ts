// The main window's part of the browser-host facilities: tabs the browser
// refused to open and failures reported from anywhere reach the user as toasts.
import { useEffect } from "react";
import type { Notify } from "../frame/notice";

export function useBrowserHost(notify: Notify) {
  useEffect(() => {
    const failed = (e: Event) => notify(String((e as CustomEvent).detail), "error");
    const blocked = () => notify("The browser blocked a new tab: allow pop-ups for this page and try again.", "error");
    window.addEventListener("korvane:toast", failed);
    window.addEventListener("korvane:open-blocked", blocked);
    window.addEventListener("korvane:open-window", blocked);
    return () => {
      window.removeEventListener("korvane:toast", failed);
      window.removeEventListener("korvane:open-blocked", blocked);
      window.removeEventListener("korvane:open-window", blocked);
    };
  }, [notify]);
}
