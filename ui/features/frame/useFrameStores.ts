// The main window's stores, started for the life of the frame, and the floated agents.
import { useEffect, useState } from "react";
import { invoke } from "../../shell/commands";
import { useEvent } from "../../shell/useEvent";
import { createAgentStore } from "../agents";
import { createCostReportStore } from "../costs";
import { createLayoutStore } from "../layout";
import { setMenuErrorSink, startMenuRouting } from "../menus";
import { createOrderStore } from "../order";
import { createRestartsStore } from "../restarts";
import { desktopNotice, type Notify } from "./notice";

function createFrameStores() {
  return {
    agents: createAgentStore({ notice: (n) => desktopNotice(n.title, n.body) }),
    order: createOrderStore(),
    layout: createLayoutStore(),
    restarts: createRestartsStore(),
    // The cost report is kept fresh for the sidebar and the tray, not only while Costs is open.
    costs: createCostReportStore(),
  };
}

export type FrameStores = ReturnType<typeof createFrameStores>;

export function useFrameStores(notify: Notify): FrameStores {
  const [stores] = useState(createFrameStores);
  useEffect(() => {
    const stops = [
      stores.agents.start(),
      stores.order.start(),
      stores.layout.start(),
      stores.restarts.start(),
      stores.costs.start(),
      startMenuRouting(),
    ];
    setMenuErrorSink((t) => notify(t, "error"));
    return () => stops.forEach((s) => s());
  }, [stores, notify]);
  return stores;
}

/** The agents shown in windows of their own: read once, then followed. */
export function useFloats(): string[] {
  const [floats, setFloats] = useState<string[]>([]);
  useEffect(() => {
    invoke("floats").then(
      (f) => Array.isArray(f) && setFloats(f),
      () => {},
    );
  }, []);
  useEvent("korvane://floats", (f) => Array.isArray(f) && setFloats(f));
  return floats;
}
