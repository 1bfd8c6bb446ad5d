// A grid window: several agents in one split. Its state lives in the core and
// is saved after every change; the sessions it shows are reported, so each is
// on screen in one window only, and given up when another grid takes one.
import { useCallback, useEffect, useRef, useState } from "react";
import { hostCall } from "../../shell/bridge";
import { invoke } from "../../shell/commands";
import { useEvent } from "../../shell/useEvent";
import type { Artifact } from "../artifacts";
import { ops, parseFocusRequest, SplitView, ViewMenu, type PaneSplit } from "../layout";
import { AgentPane, PanePicker } from "../pane";
import {
  focusPane,
  followSuperseded,
  gridCandidates,
  gridLayout,
  gridStateFrom,
  gridTitle,
  releaseSession,
  setPane,
  shownSessions,
} from "./model";
import { closeWindow, SecondaryShell, useSecondaryStores, useWindowKeys } from "./Secondary";

export function GridWindowRoot({ gridId }: { gridId: string }) {
  const s = useSecondaryStores();
  const { notify } = s;
  const [split, setSplit] = useState<PaneSplit | null>(null);
  const [compact, setCompact] = useState(false);
  const current = useRef<PaneSplit | null>(null);
  const lastFocus = useRef(0);

  // Every change goes through here: kept, then saved whole. Nothing changes
  // before the saved state has arrived.
  const update = useCallback(
    (fn: (split: PaneSplit) => PaneSplit) => {
      const cur = current.current;
      if (!cur) return;
      const next = fn(cur);
      if (next === cur) return;
      current.current = next;
      setSplit(next);
      invoke("grid_state_save", { id: gridId, state: next }).catch((e: unknown) =>
        notify(`This layout was not kept: ${String(e)}`, "error"),
      );
    },
    [gridId, notify],
  );

  useEffect(() => {
    let live = true;
    invoke("grid_state_load", { id: gridId })
      .catch(() => null)
      .then((loaded) => {
        if (!live) return;
        const state = gridStateFrom(loaded);
        current.current = state;
        setSplit(state);
      });
    return () => {
      live = false;
    };
  }, [gridId]);

  // The report: once when loaded, then whenever the shown sessions change.
  const shownKey = split ? shownSessions(split).join(",") : null;
  useEffect(() => {
    if (shownKey === null) return;
    invoke("grid_track", { sessions: shownKey ? shownKey.split(",") : [] }).catch(() => {});
  }, [shownKey]);

  useEffect(() => update((sp) => followSuperseded(sp, s.agents.superseded)), [s.agents.superseded, shownKey, update]);

  const title = split ? gridTitle(split, s.byId) : null;
  useEffect(() => {
    if (title) hostCall("set_title", { title }).catch(() => {});
  }, [title]);

  useEvent("korvane://grid-release", (id) => {
    if (typeof id === "string") update((sp) => releaseSession(sp, id));
  });
  useEvent("korvane://focus", (p) => {
    const f = parseFocusRequest(p, lastFocus.current, Date.now());
    if (!f) return;
    lastFocus.current = f.at;
    update((sp) => {
      const active = focusPane(sp, f.sessionId);
      return active === sp.active ? sp : { ...sp, active };
    });
  });

  const layout = s.stores.layout;
  useWindowKeys("grid", (k) => {
    if (k === "close") closeWindow();
    else if (k === "bigger" || k === "smaller") layout.apply(ops.stepText(k === "bigger" ? 1 : -1));
    else if (k === "palette") s.setPalette((p) => !p);
  });

  const ui = s.layout.state;
  const activate = (i: number) => update((sp) => (sp.active === i ? sp : { ...sp, active: i }));
  const pane = (sp: PaneSplit, i: number) => {
    const id = sp.panes[i];
    const r = id ? s.byId.get(id) : undefined;
    const active = i === sp.active;
    if (!r)
      return (
        <PanePicker
          active={active}
          hint="It moves here from the window it is in."
          activateOnPress
          offered={gridCandidates(s.agents.agents, sp)}
          onActivate={() => activate(i)}
          onPick={(a) => update((x) => setPane(x, i, a, true))}
        />
      );
    return (
      <div className="h-full p-1" onPointerDownCapture={() => !active && activate(i)}>
        <AgentPane
          agent={r}
          now={s.agents.now}
          part="main"
          pane={{ active, onClose: () => update((x) => setPane(x, i, null, false)) }}
          ui={ui}
          layout={layout}
          restarts={s.stores.restarts}
          dense={compact}
          artifacts={s.agents.artifacts.filter((a) => a.sessionId === r.id) as Artifact[]}
          onConfirm={s.setConfirm}
          queue={s.agents.queues[r.id]?.queue}
          {...s.paneState(r.id)}
          {...s.ctx}
        />
      </div>
    );
  };

  return (
    <SecondaryShell s={s} root="grid" windowId={gridId}>
      <header className="flex h-[38px] shrink-0 items-center justify-end px-2">
        {split && (
          <ViewMenu
            closeOnPick
            current={split.layout}
            onLayout={(code) => update((sp) => gridLayout(sp, code))}
            scale={ui.textScale ?? 1}
            onStep={(step) => layout.apply(ops.stepText(step))}
            compact={{ on: compact, toggle: () => setCompact((c) => !c) }}
          />
        )}
      </header>
      <div className="min-h-0 flex-1 px-2 pb-2">
        {split && (
          <SplitView
            layout={split.layout}
            ratios={split.ratios}
            onRatios={(ratios) => update((sp) => ({ ...sp, ratios }))}
            pane={(i) => pane(split, i)}
          />
        )}
      </div>
    </SecondaryShell>
  );
}
