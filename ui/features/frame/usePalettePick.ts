// What a palette pick does, in this window's palette or sent from another window's.
import { invoke } from "../../shell/commands";
import { runHelpItem, toggleFullScreen } from "../browserhost";
import { useEvent } from "../../shell/useEvent";
import type { PaletteTarget } from "../palette";
import type { Notify } from "./notice";
import type { Overlays } from "./useOverlays";
import type { Selection } from "./useSelection";

export function usePalettePick(
  selection: Selection,
  overlays: Overlays,
  openArtifact: (sessionId: string, artifactId: string) => void,
  notify: Notify,
) {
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
        openArtifact(t.sessionId, t.artifactId);
        break;
      case "new-agent":
        overlays.openNewAgent(t.cwd);
        break;
      case "help":
        runHelpItem(t.item, () => overlays.setShortcutsOpen(true)).then(
          (said) => said && notify(said),
          (e) => notify(String(e), "error"),
        );
        break;
      case "full-screen":
        toggleFullScreen().catch((e) => notify(`Full screen was refused: ${String(e)}`, "error"));
        break;
    }
  };
  useEvent("korvane://palette-pick", (t) => onPick(t as PaletteTarget));
  return onPick;
}
