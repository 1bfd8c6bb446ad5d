// Over every view of a browser tab: the state of its link to the core. While the
// link is down nothing underneath can be trusted (an agent shown "Working" may
// have stopped), so the views are covered and made inert; when the core comes
// back on the same address they are mounted afresh and load what is true now.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { connectionState, onConnection, RESTARTED_TEXT, type Connection } from "../../shell/bridge";

export const DISCONNECTED_TEXT = "Disconnected — reconnecting…";
export const LOST_TEXT = "Korvane may have restarted on another address";

export function useConnection(): Connection {
  const [state, setState] = useState(connectionState);
  useEffect(() => onConnection(setState), []);
  return state;
}

export function ConnectionGate({ children }: { children: ReactNode }) {
  const state = useConnection();
  const [generation, setGeneration] = useState(0);
  const lost = useRef(false);
  useEffect(() => {
    if (state !== "connected") lost.current = true;
    else if (lost.current) {
      lost.current = false;
      setGeneration((g) => g + 1);
    }
  }, [state]);
  const down = state !== "connected";
  return (
    <>
      <div key={generation} className="contents" inert={down}>
        {children}
      </div>
      {state !== "connected" && <ConnectionOverlay state={state} />}
    </>
  );
}

// What each state says: its title, and where to go from here.
/** Where a run's address is printed, for the texts that send the user there. */
const START_LINE = "Korvane prints its address when it starts (“Korvane is running at http://127.0.0.1:…”)";

// Built when first drawn: the bridge's texts are read then, not as this module loads.
const notice = (): Record<Exclude<Connection, "connected">, { title: string; detail: string }> => ({
  reconnecting: {
    title: DISCONNECTED_TEXT,
    detail: "Korvane's core is not answering. This page comes back by itself when it runs again on the same address.",
  },
  lost: {
    title: LOST_TEXT,
    detail: `No answer on this address for a while. ${START_LINE}: paste that address into this tab. This tab keeps trying this one meanwhile (run Korvane with KORVANE_WEB_STABLE=1 to keep one address).`,
  },
  restarted: {
    title: RESTARTED_TEXT,
    detail: `What answers here does not hold this tab's key: Korvane restarted with a new address, or another program took this one, and the page sent it nothing. ${START_LINE}: paste that address into this tab.`,
  },
});

function ConnectionOverlay({ state }: { state: Exclude<Connection, "connected"> }) {
  const { title, detail } = notice()[state];
  return (
    <div
      role="alertdialog"
      aria-live="assertive"
      aria-label={title}
      data-connection={state}
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-panel/95 backdrop-blur-sm"
    >
      <div className="flex max-w-md flex-col items-center gap-3 rounded-xl border border-line bg-panel px-8 py-6 text-center text-ink shadow-lg">
        {state !== "restarted" && (
          <span
            aria-hidden
            className="h-5 w-5 animate-spin rounded-full border-2 border-line border-t-brand-500 motion-reduce:animate-none"
          />
        )}
        <p className="text-sm font-semibold">{title}</p>
        <p className="text-xs text-ink-3">{detail}</p>
      </div>
    </div>
  );
}
