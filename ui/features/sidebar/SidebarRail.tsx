// The narrow column the sidebar folds into: the views, one status icon per agent
// (its number shows briefly when it becomes the selection) and the way back.
import { Keyboard, PanelLeftOpen } from "lucide-react";
import { useEffect, useRef } from "react";
import { classNames } from "../../shell/format";
import type { AgentRow } from "../agents";
import { STATUS_LABELS, StatusIcon, Tip } from "../parts";
import { primaryKeys } from "../shortcuts";
import { VIEWS, type MainView } from "./views";

export function SidebarRail({
  rows,
  view,
  numbers,
  onSelect,
  onCollapse,
  onShortcuts,
}: {
  rows: AgentRow[];
  view: MainView | null;
  numbers: Map<string, number>;
  onSelect: (v: MainView) => void;
  onCollapse: () => void;
  onShortcuts: () => void;
}) {
  const selected = view?.kind === "agent" ? view.id : undefined;
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const n = selected && numbers.get(selected);
    if (!n) return;
    const show = setTimeout(
      () => window.dispatchEvent(new CustomEvent("korvane:tip", { detail: `rail-agent-${n}` })),
      60,
    );
    const hide = setTimeout(() => window.dispatchEvent(new Event("korvane:tip-hide")), 1600);
    return () => {
      clearTimeout(show);
      clearTimeout(hide);
    };
    // Only a change of the selected agent shows its number.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected]);
  return (
    <aside data-rail className="flex h-full w-11 flex-col items-center gap-1 pb-2">
      <div className="h-[52px] shrink-0" />
      {VIEWS.map((v) => {
        const Icon = v.icon;
        return (
          <button
            key={v.kind}
            type="button"
            title={`${v.label} (${primaryKeys(v.key)})`}
            onClick={() => onSelect({ kind: v.kind })}
            className={classNames(
              "grid size-8 place-items-center rounded-md text-ink-2",
              view?.kind === v.kind ? "bg-black/[0.07] dark:bg-white/10" : "hover:bg-black/5",
            )}
          >
            <Icon size={16} />
          </button>
        );
      })}
      <div className="my-1 h-px w-6 bg-line-strong" />
      <div className="flex min-h-0 flex-1 flex-col items-center gap-1 overflow-y-auto">
        {rows.map((r) => {
          const n = numbers.get(r.id);
          return (
            <Tip
              key={r.id}
              id={`rail-agent-${n}`}
              content={
                <span className="flex items-center gap-1.5">
                  <StatusIcon status={r.status} tooltip={false} />
                  <b>{r.name}</b>
                  {n !== undefined && n <= 9 && <span className="text-ink-3">{primaryKeys(String(n))}</span>}
                  <span className="text-ink-3">
                    {STATUS_LABELS[r.status]} · {r.project}
                  </span>
                </span>
              }
            >
              <button
                type="button"
                aria-label={r.name}
                onClick={() => onSelect({ kind: "agent", id: r.id })}
                className={classNames(
                  "grid size-7 place-items-center rounded-md",
                  view?.kind === "agent" && view.id === r.id && "bg-black/[0.07] dark:bg-white/10",
                )}
              >
                <StatusIcon status={r.status} tooltip={false} />
              </button>
            </Tip>
          );
        })}
      </div>
      <button
        type="button"
        title={`Keyboard shortcuts (${primaryKeys("/")})`}
        onClick={onShortcuts}
        className="grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5"
      >
        <Keyboard size={16} />
      </button>
      <button
        type="button"
        title={`Show the sidebar (${primaryKeys("0")})`}
        aria-label="Show the sidebar"
        onClick={onCollapse}
        className="grid size-8 place-items-center rounded-md text-ink-2 hover:bg-black/5"
      >
        <PanelLeftOpen size={16} />
      </button>
    </aside>
  );
}
