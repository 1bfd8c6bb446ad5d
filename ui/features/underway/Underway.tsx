import { useEffect, useState, type ReactNode } from "react";
import { useEvent } from "../../shell/useEvent";
import { createUnderwayStore, UnderwayContext } from "./store";

/**
 * The main window's answer to the tray's Underway item, which asks to introduce
 * Underway: every pill of the window opens its panel.
 */
export function useUnderwayPanelRequests(): void {
  useEvent("korvane://underway-panel", () =>
    window.dispatchEvent(new CustomEvent("korvane:tip", { detail: "underway" })),
  );
}

/** Set up once per window root that shows the pill (main and view windows). */
export function UnderwayProvider({ children }: { children: ReactNode }) {
  const [store] = useState(createUnderwayStore);
  useEffect(() => store.start(), [store]);
  return <UnderwayContext.Provider value={store}>{children}</UnderwayContext.Provider>;
}
