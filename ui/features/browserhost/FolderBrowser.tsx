// The folder chooser the page draws in a browser tab: the folders of one folder,
// served by the core (only the user's home folder and what lies inside it), a
// path field to jump anywhere by typing, and the choice of the folder shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { Modal } from "../parts";
import type { FolderAsk } from "./pageDialogs";
import { projectName } from "../../shell/format";

interface Listing {
  path: string;
  parent: string | null;
  folders: string[];
}

const button = "rounded-md px-3 py-1.5 text-[13px] disabled:opacity-50";

export function FolderBrowser({ ask }: { ask: FolderAsk }) {
  const [listing, setListing] = useState<Listing | null>(null);
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);

  // Only the latest ask is shown: an earlier answer that comes late (the first
  // listing after a typed path) must not wipe what the user asked for since.
  const latest = useRef(0);
  // Nor may it replace a path typed while it was on its way.
  const edits = useRef(0);
  const open = useCallback((path: string, fallback?: boolean) => {
    const ask = ++latest.current;
    const editsBefore = edits.current;
    invoke("folder_list", { path }).then(
      (l) => {
        if (ask !== latest.current) return;
        setListing(l);
        if (edits.current === editsBefore) setTyped(l.path);
        setError(null);
      },
      (e) => {
        if (ask !== latest.current) return;
        setError(String(e));
        // A start outside reach still shows something to walk from: the home folder.
        if (fallback) open("");
      },
    );
  }, []);
  useEffect(() => open(ask.start, true), [ask.start, open]);

  const cancel = () => ask.done(null);
  return (
    <div className="relative z-[60]">
      <Modal
        label={ask.title}
        top="12vh"
        className="flex max-h-[70vh] w-[520px] max-w-[94vw] flex-col"
        onClose={cancel}
      >
        <div className="border-b border-line px-5 py-3">
          <h2 className="text-[15px] font-semibold">{ask.title}</h2>
          <form
            className="mt-2 flex gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              open(typed.trim());
            }}
          >
            <input
              aria-label="Folder path"
              value={typed}
              onChange={(e) => {
                edits.current++;
                setTyped(e.target.value);
              }}
              spellCheck={false}
              className="min-w-0 flex-1 rounded-md border border-line-strong bg-panel px-2 py-1 font-mono text-[12px]"
            />
            <button type="submit" className={`${button} border border-line-strong`}>
              Go
            </button>
          </form>
          {error && (
            <p role="alert" className="mt-2 text-[12px] text-red-600 dark:text-red-400">
              {error}
            </p>
          )}
        </div>
        <ul aria-label="Folders" className="min-h-[120px] flex-1 overflow-y-auto py-1 text-[13px]">
          {listing?.parent && (
            <li>
              <button
                type="button"
                className="w-full px-5 py-1 text-left text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
                onClick={() => open(listing.parent!)}
              >
                ↑ Up
              </button>
            </li>
          )}
          {listing?.folders.map((name) => (
            <li key={name}>
              <button
                type="button"
                data-folder={name}
                className="w-full truncate px-5 py-1 text-left hover:bg-black/5 dark:hover:bg-white/10"
                onClick={() => open(`${listing.path.replace(/\/$/, "")}/${name}`)}
              >
                {name}/
              </button>
            </li>
          ))}
          {listing && listing.folders.length === 0 && <li className="px-5 py-1 text-ink-3">No folders here.</li>}
        </ul>
        <div className="flex justify-end gap-2 border-t border-line px-5 py-3">
          <button type="button" className={`${button} text-ink-2`} onClick={cancel}>
            Cancel
          </button>
          <button
            type="button"
            disabled={!listing}
            className={`${button} bg-brand-500 font-medium text-white`}
            onClick={() => listing && ask.done(listing.path)}
          >
            Choose {listing ? projectName(listing.path) || "/" : "folder"}
          </button>
        </div>
      </Modal>
    </div>
  );
}
