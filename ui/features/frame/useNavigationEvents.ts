// Events that move the main area: another window asks to show an agent or a
// view, an artifact asks for focus, a floated agent docks back or floats away.
import { useRef, useState } from "react";
import { useEvent } from "../../shell/useEvent";
import { ops, parseFocusRequest } from "../layout";
import type { ArtifactFocusRequest } from "../artifacts";
import type { View } from "../palette";
import { dockIntoSplit, dockTarget, dropFloated, useFloatedTerminals } from "../windows";
import type { FrameStores } from "./useFrameStores";
import type { Selection } from "./useSelection";

/** Returns the latest artifact focus request, for the artifact views, and its setter. */
export function useNavigationEvents(stores: FrameStores, floats: string[], selection: Selection) {
  const { select, setView } = selection;
  const applyUi = stores.layout.apply;
  const [artifactFocus, setArtifactFocus] = useState<ArtifactFocusRequest | null>(null);
  const lastFocus = useRef(0);

  useEvent("korvane://float-docked", (p) => {
    const t = dockTarget(p);
    if (t?.kind === "view") setView({ kind: t.view });
    else if (t) {
      applyUi(ops.setSplit((s) => (s ? dockIntoSplit(s, t.id) : s)));
      select({ kind: "agent", id: t.id });
    }
  });
  useFloatedTerminals(floats, (newly) => {
    const before = stores.layout.get().state.split;
    const after = before && dropFloated(before, newly);
    if (!after || after === before) return;
    applyUi(ops.setSplit(() => after));
    const first = after.panes.find((id) => id !== null);
    if (first) setView({ kind: "agent", id: first });
  });
  useEvent("korvane://navigate", (p) => {
    if (p?.kind === "agent" && p.id) select({ kind: "agent", id: p.id });
    else if (p && ["agents", "costs", "queue", "artifacts"].includes(p.kind)) setView({ kind: p.kind as View });
  });
  useEvent("korvane://focus", (p) => {
    const f = parseFocusRequest(p, lastFocus.current, Date.now());
    if (!f) return;
    lastFocus.current = f.at;
    select({ kind: "agent", id: f.sessionId });
    setArtifactFocus(f);
  });
  return { artifactFocus, setArtifactFocus };
}
