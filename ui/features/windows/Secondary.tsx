// What every secondary window shares: a quiet agent store and a read-only copy
// of the layout record, the notices, the confirmation dialog, the link dialog
// and the palette whose picks go to the main window.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../../shell/commands";
import { emitPage } from "../../shell/events";
import { windowLabel } from "../../shell/bridge";
import { useStore } from "../../shell/store";
import { useAgentActions, useRename } from "../actions";
import { createAgentStore, type AgentStoreView } from "../agents";
import { TrustDialog } from "../handoff";
import { createLayoutStore } from "../layout";
import { LinkConfirm } from "../links";
import { createOrderStore } from "../order";
import { CommandPalette, type PaletteTarget } from "../palette";
import { ConfirmDialog, ToastStack, TooltipLayer, useToasts, type ConfirmRequest } from "../parts";
import { createRestartsStore } from "../restarts";
import { shortcutFor } from "../shortcuts";
import { routePick, windowKey, type ListedWindow, type WindowKey, type WindowKind } from "./model";

export function useSecondaryStores() {
  const [stores] = useState(() => ({
    // Only the main window sends the attention count and raises notices.
    agents: createAgentStore({ quiet: true }),
    layout: createLayoutStore({ readOnly: true }),
    order: createOrderStore({ readOnly: true }),
    restarts: createRestartsStore(),
  }));
  useEffect(() => {
    const stops = [stores.agents.start(), stores.layout.start(), stores.order.start(), stores.restarts.start()];
    return () => stops.forEach((s) => s());
  }, [stores]);
  const agents = useStore(stores.agents);
  const layout = useStore(stores.layout);
  // The sidebar's grouping (for the palette and the agents map) is made of the rows.
  useEffect(() => stores.order.setRows(agents.agents, agents.cliReady), [stores, agents.agents, agents.cliReady]);
  const byId = useMemo(() => new Map(agents.agents.map((r) => [r.id, r])), [agents.agents]);
  const { toasts, notify } = useToasts();
  const [confirm, setConfirm] = useState<ConfirmRequest | null>(null);
  const [palette, setPalette] = useState(false);
  // The session actions of the main window, resume and rename included: an
  // agent that ended in this window is taken up again from here.
  const acts = useAgentActions({ rows: agents.agents, notify, confirm: setConfirm });
  // The sidebar's order is the main window's: it follows a rename made here.
  const renaming = useRename(
    agents.agents,
    agents.now,
    (a, old, name) => void emitPage("korvane://renamed", { id: a.id, old, name }).catch(() => {}),
    (t) => notify(t, "error"),
  );
  const ctx = useMemo(
    () => ({ onError: (t: string) => notify(t, "error"), onNotice: (t: string) => notify(t), actions: acts.actions }),
    [notify, acts.actions],
  );
  /** What a pane of this window adds for its agent: its closing mark and its rename field. */
  const paneState = (id: string) => ({
    closing: acts.closing.has(id),
    rename: renaming.editing === id ? renaming : undefined,
  });
  return {
    stores,
    agents,
    layout,
    byId,
    toasts,
    notify,
    ctx,
    acts,
    paneState,
    confirm,
    setConfirm,
    palette,
    setPalette,
  };
}

export type Secondary = ReturnType<typeof useSecondaryStores>;

/** Sends a palette pick where it belongs; failures are not shown. */
export async function pickInWindow(target: PaletteTarget): Promise<void> {
  let windows: ListedWindow[] = [];
  if (target.kind === "agent") {
    windows = (await invoke("window_list").catch(() => [])) ?? [];
  }
  const route = routePick(target, windows, windowLabel());
  if (route) await (invoke as (c: string, a: unknown) => Promise<unknown>)(route.cmd, route.args).catch(() => {});
}

/**
 * The window's keys, heard in the capture phase: `act` gets what a matched key
 * means here; the key's own action is prevented.
 */
export function useWindowKeys(kind: WindowKind["kind"], act: (key: WindowKey) => void): void {
  const latest = useRef(act);
  latest.current = act;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const k = windowKey(shortcutFor(e), kind);
      if (!k) return;
      e.preventDefault();
      e.stopPropagation();
      latest.current(k);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [kind]);
}

/** Sends `float_close`, as ⌘W does in every secondary window. */
export const closeWindow = () => void invoke("float_close").catch(() => {});

export function SecondaryShell({
  s,
  root,
  windowId,
  children,
}: {
  s: Secondary;
  root: "float" | "grid" | "view";
  windowId: string;
  children: ReactNode;
}) {
  const agents: AgentStoreView = s.agents;
  const order = useStore(s.stores.order);
  const closePalette = useCallback(() => s.setPalette(false), [s]);
  return (
    <TooltipLayer>
      <main data-root={root} data-window-id={windowId} className="flex h-full flex-col bg-panel text-ink">
        {children}
      </main>
      {s.confirm && <ConfirmDialog request={s.confirm} onDone={() => s.setConfirm(null)} />}
      {s.acts.trustAsk && (
        <TrustDialog ask={s.acts.trustAsk} onRetry={s.acts.trustRetry} onCancel={s.acts.trustCancel} />
      )}
      <ToastStack toasts={s.toasts} />
      <LinkConfirm />
      {s.palette && (
        <CommandPalette
          initialQuery=""
          sources={{ rows: agents.agents, artifacts: agents.artifacts, queues: agents.queues, groups: order.groups }}
          label={windowLabel()}
          onClose={closePalette}
          onPick={(t) => void pickInWindow(t)}
        />
      )}
    </TooltipLayer>
  );
}
