// The selected agent in the main area: alone, or in a split of panes with the
// layout menu and the inspector beside it.
import { PanelRight } from "lucide-react";
import type { AgentRow } from "../agents";
import { ops, SplitView, ViewMenu, type LayoutCode, type PaneSplit, type UiState } from "../layout";
import { PanePicker } from "../pane";
import { UnderwayPill } from "../underway";
import { movePanesAction } from "../windows";
import type { FrameStores } from "./useFrameStores";
import type { PaneRenderer } from "./usePaneRenderer";

interface Props {
  selected: AgentRow;
  split: PaneSplit;
  ui: UiState;
  byId: Map<string, AgentRow>;
  navigation: AgentRow[];
  applyUi: FrameStores["layout"]["apply"];
  onSelect: (id: string) => void;
  onLayout: (code: LayoutCode) => void;
  paneFor: PaneRenderer;
  shownPane: PaneRenderer;
  /** Up next sent prompts while the inspector was hidden: its toggle is marked. */
  sendsWhileHidden?: boolean;
  onError: (text: string) => void;
}

export function AgentArea({
  selected,
  split,
  ui,
  byId,
  navigation,
  applyUi,
  onSelect,
  onLayout,
  paneFor,
  shownPane,
  sendsWhileHidden,
  onError,
}: Props) {
  if (split.layout === "1") return <div className="h-full pt-1 pl-1">{shownPane(selected)}</div>;
  return (
    <div className="flex h-full flex-col">
      <div className="flex h-11 shrink-0 items-center justify-end gap-1 px-3">
        <UnderwayPill />
        <ViewMenu
          shortcut={"Ctrl+Shift+\\"}
          current={split.layout}
          onLayout={onLayout}
          scale={ui.textScale ?? 1}
          onStep={(s) => applyUi(ops.stepText(s))}
          onMoveToWindow={movePanesAction(split, onError)}
          compact={{ on: !!ui.densePanes, toggle: () => applyUi(ops.toggleDensePanes()) }}
        />
        <button
          type="button"
          title={`${ui.rightCollapsed ? "Show" : "Hide"} the inspector (Ctrl+Shift+Alt+0)`}
          aria-label={ui.rightCollapsed ? "Show the inspector" : "Hide the inspector"}
          onClick={() => applyUi(ops.toggleRight())}
          className="relative grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10"
        >
          <PanelRight size={16} />
          {sendsWhileHidden && (
            <span data-attention className="absolute top-1.5 right-1.5 size-1.5 rounded-full bg-brand-500" />
          )}
        </button>
      </div>
      <div className="flex min-h-0 flex-1 gap-3 px-3 pb-3">
        <div className="min-w-0 flex-1">
          <SplitView
            layout={split.layout}
            ratios={split.ratios}
            onRatios={(ratios) => applyUi(ops.setSplit((s) => (s ? { ...s, ratios } : s)))}
            pane={(i) => {
              const id = split.panes[i];
              const r = id ? byId.get(id) : undefined;
              const active = i === split.active;
              if (!r)
                return (
                  <PanePicker
                    active={active}
                    hint={active ? "Or click one in the sidebar." : "Click here, then pick one in the sidebar."}
                    offered={navigation.filter((a) => !split.panes.includes(a.id))}
                    onActivate={() => applyUi(ops.setSplit((s) => (s ? { ...s, active: i } : s)))}
                    onPick={(a) => {
                      applyUi(ops.setSplit((s) => (s ? { ...s, active: i } : s)));
                      onSelect(a);
                    }}
                  />
                );
              return (
                <div className="h-full p-1" onMouseDownCapture={() => !active && onSelect(r.id)}>
                  {shownPane(
                    r,
                    {
                      active,
                      onClose: () =>
                        applyUi(
                          ops.setSplit((s) => (s ? { ...s, panes: s.panes.map((p, j) => (j === i ? null : p)) } : s)),
                        ),
                    },
                    "main",
                  )}
                </div>
              );
            }}
          />
        </div>
        {/* The inspector speaks of an agent on screen: not of one that went to another window. */}
        {!ui.rightCollapsed && split.panes.includes(selected.id) && paneFor(selected, undefined, "inspector")}
      </div>
    </div>
  );
}
