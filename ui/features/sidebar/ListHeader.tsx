// The heading over the agent list: a new project, and the choice between the
// user's order and recent activity.
import { Plus } from "lucide-react";
import { classNames } from "../../shell/format";
import type { SidebarSort } from "./prefs";

interface Props {
  sort: SidebarSort;
  onSort: (mode: SidebarSort) => void;
  onNewProject: () => void;
}

export function ListHeader({ sort, onSort, onNewProject }: Props) {
  return (
    <div className="flex items-center gap-2 px-1 pt-1 pb-1.5">
      <h2 className="text-[11px] font-semibold tracking-wide text-ink-3 uppercase">Agents</h2>
      {sort === "order" && (
        <button
          type="button"
          title="New project"
          aria-label="New project"
          onClick={onNewProject}
          className="rounded text-ink-3 hover:bg-black/5 hover:text-ink-2 dark:hover:bg-white/10"
        >
          <Plus size={13} />
        </button>
      )}
      <div
        role="radiogroup"
        aria-label="Order the agents"
        className="ml-auto flex rounded-md bg-black/5 p-0.5 text-[11px] dark:bg-white/5"
      >
        {(
          [
            ["order", "My order", "By project, in the order you arranged"],
            ["recent", "Recent", "By last activity, the ones that need you first"],
          ] as const
        ).map(([mode, text, title]) => (
          <button
            key={mode}
            type="button"
            role="radio"
            aria-checked={sort === mode}
            title={title}
            onClick={() => onSort(mode)}
            className={classNames(
              "rounded px-2 py-0.5",
              sort === mode ? "bg-canvas font-semibold text-ink shadow-sm" : "text-ink-3",
            )}
          >
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}
