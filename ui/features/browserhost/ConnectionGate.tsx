// Over every view of a browser tab: the state of its link to the core. While the
// link is down nothing underneath can be trusted (an agent shown "Working" may
// have stopped), so the views are covered and made inert; when the core comes
// back on the same address they are mounted afresh and load what is true now.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { connectionState, onConnection, RESTARTED_TEXT, type Connection } from "../../shell/bridge";

export const DISCONNECTED_TEXT = "Disconnected — reconnecting…";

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
      {down && <ConnectionOverlay state={state} />}
    </>
  );
}

function ConnectionOverlay({ state }: { state: Connection }) {
  const restarted = state === "restarted";
  return (
    <div
      role="alertdialog"
      aria-live="assertive"
      aria-label={restarted ? RESTARTED_TEXT : DISCONNECTED_TEXT}
      data-connection={state}
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-panel/95 backdrop-blur-sm"
    >
      <div className="flex max-w-md flex-col items-center gap-3 rounded-xl border border-line bg-panel px-8 py-6 text-center text-ink shadow-lg">
        {!restarted && (
          <span
            aria-hidden
            className="h-5 w-5 animate-spin rounded-full border-2 border-line border-t-brand-500 motion-reduce:animate-none"
          />
        )}
        <p className="text-sm font-semibold">{restarted ? RESTARTED_TEXT : DISCONNECTED_TEXT}</p>
        <p className="text-xs text-ink-3">
          {restarted
            ? "This tab's address belongs to an earlier run of Korvane. Its start line prints the new one (run it with KORVANE_WEB_STABLE=1 to keep one address)."
            : "Korvane's core is not answering. This page comes back by itself when it runs again on the same address."}
        </p>
      </div>
    </div>
  );
}
