// A project's heading in the sidebar: fold, logo and colour, its name (editable),
// how many agents work or wait, and its menu.
import { ChevronDown, ChevronRight } from "lucide-react";
import type { AgentRow } from "../agents";
import type { Dispatch, MutableRefObject, SetStateAction } from "react";
import { lazyView } from "../../shell/lazyView";
import { popupMenu } from "../menus";
import { removeSpace, updateSpace, type OrderStore, type SidebarSpace } from "../order";
import { NameEditor } from "../parts";
import { SpaceLogo } from "./SpaceLogo";

const AppearancePopover = lazyView(() => import("./Appearance").then((m) => m.AppearancePopover));

interface Props {
  space: SidebarSpace;
  rows: AgentRow[];
  order: OrderStore;
  folded: boolean;
  onFold: () => void;
  /** What a drag over this project would do, shown in place of the counts. */
  hint: string | null | undefined;
  renaming: boolean;
  setRenaming: (id: string | null) => void;
  appearanceOpen: boolean;
  setAppearance: Dispatch<SetStateAction<string | null>>;
  logoButton: MutableRefObject<HTMLElement | null>;
}

export function SpaceHeader({ space: s, rows, order, folded: isFolded, hint, ...p }: Props) {
  const working = rows.filter((r) => r.status === "working").length;
  const waitingN = rows.filter((r) => r.status === "waiting").length;
  return (
    <div
      className="relative flex h-7 items-center gap-1.5 px-1 text-[13px]"
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
        void popupMenu([
          { id: "space:rename", text: "Rename…", action: () => p.setRenaming(s.id) },
          { id: "space:color", text: "Color and Logo…", action: () => p.setAppearance(s.id) },
          { separator: true },
          {
            id: "space:delete",
            text: `Delete “${s.name}”`,
            action: () => order.change((o) => removeSpace(o, s.id)),
          },
        ]);
      }}
    >
      <button
        type="button"
        aria-label={isFolded ? `Show ${s.name}` : `Hide ${s.name}`}
        onClick={p.onFold}
        onPointerDown={(e) => e.stopPropagation()}
        className="text-ink-3"
      >
        {isFolded ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
      </button>
      <button
        type="button"
        title="Color and logo"
        aria-label={`${s.name}'s color and logo`}
        ref={(el) => {
          if (p.appearanceOpen) p.logoButton.current = el;
        }}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={() => p.setAppearance((a) => (a === s.id ? null : s.id))}
      >
        <SpaceLogo space={s} />
      </button>
      {p.renaming ? (
        <NameEditor
          value={s.name}
          save={(t) => {
            p.setRenaming(null);
            if (t.trim()) order.change((o) => updateSpace(o, s.id, { name: t.trim() }));
          }}
          cancel={() => p.setRenaming(null)}
        />
      ) : (
        <span className="min-w-0 flex-1 truncate font-semibold text-ink">{s.name}</span>
      )}
      {hint ? (
        <span className="text-xs font-semibold" style={{ color: s.color }}>
          {hint}
        </span>
      ) : (
        <>
          {working > 0 && (
            <span
              title={`${working} working`}
              className="flex items-center gap-1 text-xs text-brand-600 dark:text-brand-300"
            >
              <span className="size-1.5 animate-pulse rounded-full bg-current" />
              {working}
            </span>
          )}
          {waitingN > 0 && (
            <span
              title={`${waitingN} ${waitingN === 1 ? "needs" : "need"} you`}
              className="rounded-full bg-amber-400/25 px-1.5 text-xs font-semibold text-amber-800 dark:text-amber-300"
            >
              {waitingN}
            </span>
          )}
          <span className="text-xs text-ink-3 tabular-nums">{rows.length}</span>
        </>
      )}
      {p.appearanceOpen && (
        <AppearancePopover
          space={s}
          anchor={p.logoButton}
          onChange={(patch) => order.change((o) => updateSpace(o, s.id, patch))}
          onClose={() => p.setAppearance(null)}
        />
      )}
    </div>
  );
}
