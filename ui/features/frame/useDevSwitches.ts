// Developer and preview switches from the environment, applied once after mounting.
import { useEffect, useState } from "react";
import { devEnvOnce, isSet } from "../../shell/devEnv";
import { LAYOUT_CHOICES, ops, type LayoutCode } from "../layout";
import type { ArtifactFocusRequest } from "../artifacts";
import { invoke } from "../../shell/commands";
import type { View } from "../palette";
import { focusFromSwitches, type TurnFocus } from "../pane";
import type { SidebarSort } from "../sidebar";
import type { FrameStores } from "./useFrameStores";
import type { Selection } from "./useSelection";

interface Options {
  selection: Selection;
  applyUi: FrameStores["layout"]["apply"];
  setSort: (mode: SidebarSort) => void;
  setPalette: (query: string) => void;
  /** The `select` + `tab` switches ask an agent's pane for a turn, its menu or an artifact. */
  setTurnFocus: (focus: TurnFocus) => void;
  setArtifactFocus: (focus: ArtifactFocusRequest) => void;
}

/** Returns whether the app runs in preview mode (no welcome tour then). */
export function useDevSwitches({
  selection,
  applyUi,
  setSort,
  setPalette,
  setTurnFocus,
  setArtifactFocus,
}: Options): boolean {
  const [preview, setPreview] = useState(true);
  const { select, setView, pendingLayout } = selection;
  useEffect(() => {
    void devEnvOnce().then((env) => {
      setPreview(!!env.preview);
      if (env.select) select({ kind: "agent", id: env.select });
      const v = env.view ?? "";
      if (["agents", "costs", "artifacts", "queue"].includes(v)) setView({ kind: v as View });
      else if (v.startsWith("search")) setTimeout(() => setPalette(v.slice(7)), 1500);
      else if (v.startsWith("restart:")) invoke("agent_restart", { sessionId: v.slice(8) }).catch(() => {});
      else if (v.startsWith("split:")) {
        const [, code, extra] = v.split(":");
        if (LAYOUT_CHOICES.some((c) => c.code === code)) pendingLayout.current = code as LayoutCode;
        if (extra) applyUi(ops.toggleDensePanes());
      }
      const focus = focusFromSwitches(env.select, env.tab, Date.now());
      if (focus.turn) setTurnFocus(focus.turn);
      if (focus.artifact) setArtifactFocus(focus.artifact);
      if (env.sort === "recent" || env.sort === "order") setSort(env.sort);
      if (isSet(env.rail)) applyUi(ops.toggleLeft());
      if (isSet(env.inspectorHidden)) applyUi(ops.toggleRight());
      if (typeof env.tip === "string" && env.tip)
        setTimeout(() => window.dispatchEvent(new CustomEvent("korvane:tip", { detail: env.tip })), 3500);
    });
    // Applied once, after mounting.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return preview;
}
