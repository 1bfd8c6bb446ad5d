// The dialogs the page draws where a desktop would show its own: the folder
// chooser and a log's text. One at a time each, held outside React so any
// feature can ask for them.
import { createStore } from "../../shell/store";

export interface FolderAsk {
  title: string;
  start: string;
  done: (folder: string | null) => void;
}

export const pageDialogs = createStore<{ folder: FolderAsk | null; log: string | null }>({ folder: null, log: null });

/** The page's folder chooser; null when the user cancels. */
export function pickFolderInPage(title: string, start: string): Promise<string | null> {
  return new Promise((resolve) => {
    pageDialogs.get().folder?.done(null);
    pageDialogs.set((s) => ({
      ...s,
      folder: {
        title,
        start,
        done: (folder) => {
          pageDialogs.set((now) => ({ ...now, folder: null }));
          resolve(folder);
        },
      },
    }));
  });
}

/** Shows one of Korvane's logs in the page. */
export function showLog(path: string): void {
  pageDialogs.set((s) => ({ ...s, log: path }));
}

export const closeLog = () => pageDialogs.set((s) => ({ ...s, log: null }));

/** A failure the user must hear about (an opener that could not open), as a toast. */
export function reportFailure(what: string): (reason: unknown) => void {
  return (reason) => window.dispatchEvent(new CustomEvent("korvane:toast", { detail: `${what}: ${String(reason)}` }));
}
