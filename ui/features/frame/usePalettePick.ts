// What a palette pick does, in this window's palette or sent from another window's.
import { invoke } from "../../shell/commands";
import { useEvent } from "../../shell/useEvent";
import type { PaletteTarget } from "../palette";
import type { Overlays } from "./useOverlays";
import type { Selection } from "./useSelection";

export function usePalettePick(selection: Selection, overlays: Overlays) {
  const onPick = (t: PaletteTarget) => {
    switch (t.kind) {
      case "window":
        invoke("window_focus", { label: t.label }).catch(() => {});
        break;
      case "new-window":
        invoke("grid_new", { sessions: [] }).catch(() => {});
        break;
      case "agent":
        selection.showAgent({ kind: "agent", id: t.id });
        break;
      case "view":
        selection.setView({ kind: t.view });
        break;
      case "shortcuts":
        overlays.setShortcutsOpen(true);
        break;
      case "artifact":
        selection.select({ kind: "agent", id: t.sessionId });
        break;
      case "new-agent":
        overlays.openNewAgent();
        break;
    }
  };
  useEvent("korvane://palette-pick", (t) => onPick(t as PaletteTarget));
  return onPick;
}
