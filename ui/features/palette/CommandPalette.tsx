// The palette: its field is drawn at once, so what is typed right after the
// shortcut lands there; the list's code comes on the first opening.
import { Search } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { lazyView } from "../../shell/lazyView";
import type { WindowInfo } from "../../shell/types";
import { Modal } from "../parts";
import type { PaletteKeys, PaletteSources } from "./PaletteResults";
import type { PaletteTarget } from "./views";

const PaletteResults = lazyView(() => import("./PaletteResults").then((m) => m.PaletteResults));

interface Props {
  initialQuery: string;
  sources: PaletteSources;
  label: string;
  onClose: () => void;
  onPick: (target: PaletteTarget) => void;
}

/** The search dialog; mounted while open. */
export function CommandPalette({ initialQuery, sources, label, onClose, onPick }: Props) {
  const [query, setQuery] = useState(initialQuery);
  const [wins, setWins] = useState<readonly WindowInfo[] | null>(null);
  const [sel, setSel] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const keys = useRef<PaletteKeys | null>(null);
  const enterEarly = useRef(false);
  useEffect(() => {
    let live = true;
    invoke("window_list").then(
      (w) => live && setWins(Array.isArray(w) ? w : []),
      () => live && setWins([]),
    );
    field.current?.focus();
    return () => {
      live = false;
    };
  }, []);
  // Until the list is drawn: an Enter waits for it, Escape closes.
  const onKey = (e: React.KeyboardEvent) => {
    if (keys.current) return keys.current(e);
    if (e.key === "Enter") enterEarly.current = true;
    else if (e.key === "Escape") onClose();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  return (
    <Modal
      label="Command palette"
      top="12vh"
      className="flex max-h-[70vh] w-[672px] max-w-[94vw] flex-col overflow-hidden"
      onClose={onClose}
    >
      <div className="flex items-center gap-2 border-b border-line px-4 py-3">
        <Search size={16} className="text-ink-3" />
        <input
          ref={field}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSel(0);
          }}
          onKeyDown={onKey}
          placeholder="Search windows, agents, prompts, artifacts…"
          className="flex-1 bg-transparent text-[15px] outline-none placeholder:text-ink-3"
        />
        <kbd className="rounded border border-line px-1.5 text-[11px] text-ink-3">esc</kbd>
      </div>
      <PaletteResults
        query={query}
        wins={wins}
        sources={sources}
        label={label}
        sel={sel}
        setSel={setSel}
        enterEarly={enterEarly}
        keys={keys}
        onClose={onClose}
        onPick={onPick}
      />
    </Modal>
  );
}
