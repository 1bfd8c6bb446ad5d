// The empty pane of a split: the agents not yet on screen, one click from it.
import { classNames } from "../../shell/format";
import type { AgentRow } from "../agents";
import { StatusIcon } from "../parts";

interface Props {
  active: boolean;
  offered: readonly AgentRow[];
  /** The line under the title: where else an agent can be picked from. */
  hint: string;
  onActivate: () => void;
  onPick: (id: string) => void;
  /** Activate on pointer down rather than on click (a grid window's panes). */
  activateOnPress?: boolean;
}

export function PanePicker({ active, offered, hint, onActivate, onPick, activateOnPress }: Props) {
  return (
    <div
      onClick={activateOnPress ? undefined : onActivate}
      onPointerDown={activateOnPress ? onActivate : undefined}
      data-picker
      className={classNames(
        "m-1 flex h-[calc(100%-8px)] flex-col overflow-y-auto rounded-lg border border-dashed p-4",
        active ? "border-brand-500" : "border-line-strong",
      )}
    >
      <p className="font-semibold">Pick an agent for this pane</p>
      <p className="mb-2 text-xs text-ink-3">{hint}</p>
      {offered.length === 0 && <p className="text-sm text-ink-3">Every agent is already on screen.</p>}
      {offered.map((a) => (
        <button
          key={a.id}
          type="button"
          data-pick={a.id}
          onClick={(e) => {
            e.stopPropagation();
            onPick(a.id);
          }}
          className="flex items-center gap-2 rounded px-2 py-1 text-left text-[13px] hover:bg-black/5 dark:hover:bg-white/10"
        >
          <StatusIcon status={a.status} tooltip={false} />
          <span className="truncate">{a.name}</span>
          {a.project !== a.name && <span className="truncate text-xs text-ink-3">{a.project}</span>}
        </button>
      ))}
    </div>
  );
}
