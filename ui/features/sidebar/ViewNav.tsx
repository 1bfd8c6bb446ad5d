// The sidebar's list of views, each with its key and a button to open it in its own window.
import { classNames } from "../../shell/format";
import type { View } from "../palette";
import { primaryKeys } from "../shortcuts";
import type { artifactsPill } from "./badges";
import { ViewPill } from "./ViewPill";
import { VIEWS, type MainView } from "./views";

interface Props {
  view: MainView | null;
  /** Scheduled Up next items of all sessions. */
  scheduled: number;
  artifacts: ReturnType<typeof artifactsPill>;
  onSelect: (view: MainView) => void;
  onFloatView: (kind: View) => void;
}

export function ViewNav({ view, scheduled, artifacts, onSelect, onFloatView }: Props) {
  return (
    <nav className="shrink-0 px-2 pb-2">
      {VIEWS.map((v) => {
        const Icon = v.icon;
        const current = view?.kind === v.kind;
        return (
          <div key={v.kind} className="group relative">
            <button
              type="button"
              onClick={() => onSelect({ kind: v.kind })}
              className={classNames(
                "flex h-8 w-full items-center gap-2 rounded-md px-2 text-[13px]",
                current
                  ? "bg-black/[0.07] font-semibold dark:bg-white/10"
                  : "text-ink-2 hover:bg-black/5 dark:hover:bg-white/5",
              )}
            >
              <Icon size={15} />
              <span className="flex-1 text-left">{v.label}</span>
              <ViewPill kind={v.kind} scheduled={scheduled} artifacts={artifacts} />
              <span
                className={classNames(
                  "text-[11px] group-focus-within:invisible group-hover:invisible",
                  // the selected entry's tint darkens the ground: the hint darkens with it
                  current ? "text-ink-2" : "text-ink-3",
                )}
              >
                {primaryKeys(v.key)}
              </span>
            </button>
            <button
              type="button"
              title={`Open ${v.label} in its own window`}
              aria-label={`Open ${v.label} in its own window`}
              onClick={() => onFloatView(v.kind)}
              className="invisible absolute top-1 right-1 rounded px-1.5 text-[11px] text-ink-3 group-focus-within:visible group-hover:visible hover:bg-black/5 dark:hover:bg-white/10"
            >
              ↗
            </button>
          </div>
        );
      })}
    </nav>
  );
}
