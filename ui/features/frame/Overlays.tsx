// Everything drawn over the main window: dialogs, the palette, the tour, the
// notices and the panels that open from menus.
import type { useAgentActions } from "../actions";
import type { AgentRow, AgentStoreView } from "../agents";
import { TrustDialog } from "../handoff";
import { ops } from "../layout";
import { LinkConfirm } from "../links";
import { HostMenu } from "../menus";
import { NewAgentDialog } from "../newagent";
import { WelcomeTour } from "../onboarding";
import type { OrderView } from "../order";
import { buildHits, CommandPalette, type PaletteTarget } from "../palette";
import { MainPanels } from "../panels";
import { ConfirmDialog, ToastStack, type Toast } from "../parts";
import { ShortcutsDialog } from "../shortcuts";
import type { Notify } from "./notice";
import type { FrameStores } from "./useFrameStores";
import type { Overlays } from "./useOverlays";
import type { Selection } from "./useSelection";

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
  const hits = o.palette !== null ? buildHits(rows, agentsView.artifacts, agentsView.queues, orderView.groups) : [];
  return (
    <>
      {o.confirmReq && <ConfirmDialog request={o.confirmReq} onDone={() => o.setConfirmReq(null)} />}
      <NewAgentDialog
        open={o.newAgent.open}
        initialCwd={o.newAgent.cwd}
        agents={rows}
        onClose={o.closeNewAgent}
        onCreated={(answer) => {
          if (answer) selection.expectNew(answer);
        }}
      />
      <TrustDialog ask={acts.trustAsk} onRetry={acts.trustRetry} onCancel={acts.trustCancel} />
      {o.tour !== null && (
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
      )}
      <ToastStack toasts={p.toasts} />
      <LinkConfirm />
      {o.shortcutsOpen && <ShortcutsDialog onClose={() => o.setShortcutsOpen(false)} />}
      {o.palette !== null && (
        <CommandPalette
          initialQuery={o.palette}
          hits={hits}
          rows={rows}
          label="main"
          onClose={() => o.setPalette(null)}
          onPick={p.onPick}
        />
      )}
      <HostMenu />
      <MainPanels rows={rows} tourOpen={o.tour !== null} notify={p.notify} />
    </>
  );
}
