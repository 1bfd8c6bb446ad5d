// Everything drawn over the main window: dialogs, the palette, the tour, the
// notices and the panels that open from menus.
import { lazyView, useShownOnce } from "../../shell/lazyView";
import { ViewBoundary } from "../../shell/ViewBoundary";
import type { useAgentActions } from "../actions";
import type { AgentRow, AgentStoreView } from "../agents";
import { TrustDialog } from "../handoff";
import { ops } from "../layout";
import { LinkConfirm } from "../links";
import { HostMenu } from "../menus";
import { NewAgentDialog } from "../newagent";
import { WelcomeTour } from "../onboarding";
import type { OrderView } from "../order";
import { CommandPalette, type PaletteTarget } from "../palette";
import { MainPanels } from "../panels";
import { ToastStack, type Toast } from "../parts";
import { ShortcutsDialog } from "../shortcuts";
import type { Notify } from "./notice";
import type { FrameStores } from "./useFrameStores";
import type { Overlays } from "./useOverlays";
import type { Selection } from "./useSelection";

// Asked for when an action first needs the user's yes.
const ConfirmDialog = lazyView(() => import("../parts/ConfirmDialog").then((m) => m.ConfirmDialog));

interface Props {
  overlays: Overlays;
  rows: AgentRow[];
  agentsView: AgentStoreView;
  orderView: OrderView;
  acts: ReturnType<typeof useAgentActions>;
  applyUi: FrameStores["layout"]["apply"];
  selection: Selection;
  toasts: Toast[];
  notify: Notify;
  onPick: (t: PaletteTarget) => void;
}

export function FrameOverlays({ overlays: o, rows, agentsView, orderView, acts, applyUi, selection, ...p }: Props) {
  // The dialog, loaded on its first opening, stays drawn to animate its closing.
  const newAgentShown = useShownOnce(o.newAgent.open);
  return (
    <>
      {o.confirmReq && (
        <ViewBoundary name="The confirmation" overlay>
          <ConfirmDialog request={o.confirmReq} onDone={() => o.setConfirmReq(null)} />
        </ViewBoundary>
      )}
      {newAgentShown && (
        <ViewBoundary name="The New agent dialog" overlay resetKey={String(o.newAgent.open)}>
          <NewAgentDialog
            open={o.newAgent.open}
            initialCwd={o.newAgent.cwd}
            agents={rows}
            onClose={o.closeNewAgent}
            onCreated={(answer) => {
              if (answer) selection.expectNew(answer);
            }}
          />
        </ViewBoundary>
      )}
      {acts.trustAsk && (
        <ViewBoundary name="The folder-trust dialog" overlay>
          <TrustDialog ask={acts.trustAsk} onRetry={acts.trustRetry} onCancel={acts.trustCancel} />
        </ViewBoundary>
      )}
      {o.tour !== null && (
        <ViewBoundary name="The welcome tour" overlay>
          <WelcomeTour
            start={o.tour}
            rows={rows}
            pluginInstalled={agentsView.pluginInstalled}
            onNewAgent={() => o.openNewAgent()}
            onClose={(id, underway) => {
              applyUi(ops.setOnboarded());
              o.setTour(null);
              if (id) selection.select({ kind: "agent", id });
              if (underway)
                setTimeout(() => window.dispatchEvent(new CustomEvent("korvane:tip", { detail: "underway" })), 400);
            }}
          />
        </ViewBoundary>
      )}
      <ToastStack toasts={p.toasts} />
      <ViewBoundary name="The link dialog" overlay>
        <LinkConfirm />
      </ViewBoundary>
      {o.shortcutsOpen && (
        <ViewBoundary name="The shortcuts dialog" overlay>
          <ShortcutsDialog onClose={() => o.setShortcutsOpen(false)} />
        </ViewBoundary>
      )}
      {o.palette !== null && (
        <ViewBoundary name="The command palette" overlay>
          <CommandPalette
            initialQuery={o.palette}
            sources={{ rows, artifacts: agentsView.artifacts, queues: agentsView.queues, groups: orderView.groups }}
            label="main"
            onClose={() => o.setPalette(null)}
            onPick={p.onPick}
          />
        </ViewBoundary>
      )}
      <HostMenu />
      <ViewBoundary name="The panel" overlay>
        <MainPanels rows={rows} tourOpen={o.tour !== null} notify={p.notify} />
      </ViewBoundary>
    </>
  );
}
