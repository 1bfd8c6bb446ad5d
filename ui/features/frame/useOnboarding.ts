// Opens the welcome tour once for a new user, or records that it is not needed.
import { useEffect } from "react";
import type { AgentRow, AgentStoreView } from "../agents";
import { ops, type LayoutView } from "../layout";
import { onboardingState } from "../onboarding";
import type { FrameStores } from "./useFrameStores";

interface Options {
  preview: boolean;
  layout: LayoutView;
  agentsView: AgentStoreView;
  rows: AgentRow[];
  applyUi: FrameStores["layout"]["apply"];
  setTour: (f: (t: number | null) => number | null) => void;
}

export function useOnboarding({ preview, layout, agentsView, rows, applyUi, setTour }: Options) {
  const onboarded = layout.state.onboarded;
  useEffect(() => {
    if (preview) return;
    const d = onboardingState(layout.loaded, agentsView.loaded && agentsView.cliReady, onboarded, rows);
    if (d === "show") setTour((t) => t ?? 0);
    else if (d === "done") applyUi(ops.setOnboarded());
  }, [preview, layout.loaded, agentsView.loaded, agentsView.cliReady, onboarded, rows, applyUi, setTour]);
}
