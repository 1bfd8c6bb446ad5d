// A float window: one agent's pane filling the window. It follows the agent to
// its successor session, closes itself once the agent has been gone a while,
// and becomes a grid window in place when another layout is picked.
import { ArrowLeftToLine } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { devEnvOnce } from "../../shell/devEnv";
import type { Artifact } from "../artifacts";
import { ops, ViewMenu, type LayoutStore, type LayoutCode } from "../layout";
import { AgentPane } from "../pane";
import { closeWindow, SecondaryShell, useSecondaryStores, useWindowKeys } from "./Secondary";

/** How long an agent may be missing before its window closes. */
export const GONE_CLOSE_MS = 5000;

export function logOpening(what: string): void {
  invoke("frontend_log", { level: "float", message: `floating window showing ${what}` }).catch(() => {});
}

export function DockButton({ onError }: { onError?: (text: string) => void }) {
  return (
    <button
      type="button"
      title="Back to the main window"
      aria-label="Back to the main window"
      onClick={() => invoke("float_dock").catch((e) => onError?.(String(e)))}
      className="grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
    >
      <ArrowLeftToLine size={16} />
    </button>
  );
}

export function FloatWindowRoot({ sessionId, onGrid }: { sessionId: string; onGrid: (gridId: string) => void }) {
  const s = useSecondaryStores();
  const [shown, setShown] = useState(sessionId);
  const [inspectorHidden, setInspectorHidden] = useState(true);
  const [preview, setPreview] = useState(false);
  const hiddenRef = useRef(inspectorHidden);
  hiddenRef.current = inspectorHidden;

  useEffect(() => {
    logOpening(sessionId);
    void devEnvOnce().then((e) => setPreview(!!e.preview));
    // Once per window.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The agent went on in a new session: show that one and tell the core.
  const successor = s.agents.superseded.get(shown);
  useEffect(() => {
    if (!successor) return;
    setShown(successor);
    invoke("float_track", { sessionId: successor }).catch(() => {});
  }, [successor]);

  const found = s.byId.get(shown);
  const gone = s.agents.loaded && s.agents.cliReady && !found;
  // A record that has gone quiet reads "ended" until claude's list says whether
  // its agent still runs: until then the window is still loading.
  const agent = found && (s.agents.cliReady || found.status !== "ended") ? found : undefined;
  useEffect(() => {
    if (!gone || preview) return;
    const t = setTimeout(closeWindow, GONE_CLOSE_MS);
    return () => clearTimeout(t);
  }, [gone, preview]);

  const layout = s.stores.layout;
  useWindowKeys("float", (k) => {
    if (k === "close") closeWindow();
    else if (k === "inspector") setInspectorHidden((h) => !h);
    else if (k === "bigger" || k === "smaller") layout.apply(ops.stepText(k === "bigger" ? 1 : -1));
    else if (k === "palette") s.setPalette((p) => !p);
  });

  // The pane's inspector switch is this window's own; other changes stay in
  // the read-only copy of the layout record.
  const paneLayout: LayoutStore = useMemo(
    () => ({
      ...layout,
      apply(op) {
        const before = { ...layout.get().state, rightCollapsed: hiddenRef.current };
        const after = op(before);
        if (!!after.rightCollapsed !== hiddenRef.current) setInspectorHidden(!!after.rightCollapsed);
        else layout.apply(op);
      },
    }),
    [layout],
  );
  const ui = { ...s.layout.state, rightCollapsed: inspectorHidden };

  const toGrid = (code: LayoutCode) => {
    if (code === "1") return;
    invoke("float_to_grid", { layout: code }).then(
      (id) => typeof id === "string" && onGrid(id),
      (e) => s.notify(String(e), "error"),
    );
  };

  return (
    <SecondaryShell s={s} root="float" windowId={shown}>
      {agent ? (
        <div className="min-h-0 flex-1 pt-1 pl-1">
          <AgentPane
            agent={agent}
            now={s.agents.now}
            ui={ui}
            layout={paneLayout}
            restarts={s.stores.restarts}
            artifacts={s.agents.artifacts.filter((a) => a.sessionId === agent.id) as Artifact[]}
            onConfirm={s.setConfirm}
            queue={s.agents.queues[agent.id]?.queue}
            {...s.paneState(agent.id)}
            ownWindow
            headerActions={
              <>
                <DockButton onError={s.ctx.onError} />
                <ViewMenu
                  closeOnPick
                  current="1"
                  onLayout={toGrid}
                  scale={ui.textScale ?? 1}
                  onStep={(step) => layout.apply(ops.stepText(step))}
                />
              </>
            }
            {...s.ctx}
          />
        </div>
      ) : (
        <div className="grid flex-1 place-items-center text-sm text-ink-3" data-float-empty>
          {gone ? "This agent is gone." : "Loading…"}
        </div>
      )}
    </SecondaryShell>
  );
}
