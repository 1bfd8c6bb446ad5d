// The main window's keys: walking the agents, the numbered agents, closing the
// shown one, the views, the panels and the dialogs. Listens in the capture phase,
// ahead of the panes: a key it acts on goes no further, so a focused terminal
// never takes the window's own keys.
import { useEffect, useRef } from "react";
import type { AgentRow } from "../agents";
import { invoke } from "../../shell/commands";
import { toggleFullScreen } from "../browserhost";
import { ops, toggleTarget, type PaneSplit } from "../layout";
import { isArrowShortcut, leaveToField, shortcutFor } from "../shortcuts";
import type { Notify } from "./notice";
import { needsList, neighbour } from "./selection";
import type { FrameStores } from "./useFrameStores";
import type { Overlays } from "./useOverlays";
import type { Selection } from "./useSelection";

interface Options {
  navigation: AgentRow[];
  split: PaneSplit;
  selection: Selection;
  overlays: Overlays;
  applyUi: FrameStores["layout"]["apply"];
  notify: Notify;
  /** Closes the agent (the window's session action, with its notices). */
  closeAgent: (id: string) => void;
}

export function useFrameKeys({ navigation, split, selection, overlays, applyUi, notify, closeAgent }: Options) {
  const { view, select, setView } = selection;
  const { setPalette, setShortcutsOpen } = overlays;
  const keyState = useRef({ navigation, view, split });
  keyState.current = { navigation, view, split };
  const openNewAgentRef = useRef(overlays.openNewAgent);
  openNewAgentRef.current = overlays.openNewAgent;
  const chooseLayoutRef = useRef(selection.chooseLayout);
  chooseLayoutRef.current = selection.chooseLayout;
  const closeRef = useRef(closeAgent);
  closeRef.current = closeAgent;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const id = shortcutFor(e);
      if (!id) return;
      const { navigation: nav, view: v, split: sp } = keyState.current;
      const current = v?.kind === "agent" ? v.id : undefined;
      if (isArrowShortcut(id)) {
        if (leaveToField(id, e, e.target)) return;
        e.preventDefault();
        e.stopPropagation();
        const list = id.startsWith("needs") ? needsList(nav, new Set()) : nav;
        if (id.startsWith("needs") && !list.length) {
          notify("Nobody needs you right now.");
          return;
        }
        const next = neighbour(list, current, id.endsWith("next") ? 1 : -1);
        if (next) select({ kind: "agent", id: next.id });
        return;
      }
      const act: Record<string, () => void> = {
        "agent-n": () => {
          const r = nav[Number(e.code.slice(5)) - 1];
          if (r) select({ kind: "agent", id: r.id });
          else throw "unhandled";
        },
        "new-agent": () => openNewAgentRef.current(),
        "close-agent": () => {
          if (!current) throw "unhandled";
          closeRef.current(current);
        },
        search: () => setPalette((p) => (p === null ? "" : null)),
        "view-agents": () => setView({ kind: "agents" }),
        "view-costs": () => setView({ kind: "costs" }),
        "view-artifacts": () => setView({ kind: "artifacts" }),
        "view-queue": () => setView({ kind: "queue" }),
        "toggle-sidebar": () => applyUi(ops.toggleLeft()),
        "toggle-inspector": () => applyUi(ops.toggleRight()),
        "focus-mode": () => applyUi(ops.toggleFocus()),
        "split-toggle": () => chooseLayoutRef.current(toggleTarget(sp)),
        "text-bigger": () => applyUi(ops.stepText(1)),
        "text-smaller": () => applyUi(ops.stepText(-1)),
        shortcuts: () => setShortcutsOpen(true),
        "new-window": () => void invoke("grid_new", { sessions: [] }).catch((err) => notify(String(err), "error")),
        "full-screen": () =>
          void toggleFullScreen().catch((err) => notify(`Full screen was refused: ${String(err)}`, "error")),
      };
      const run = act[id];
      if (!run) return;
      try {
        run();
        e.preventDefault();
        e.stopPropagation();
      } catch {
        // A number without a row keeps the key's own meaning.
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [applyUi, notify, select, setView, setPalette, setShortcutsOpen]);
}
