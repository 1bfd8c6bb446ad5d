// The roots of the page's windows. The main frame and the float, grid and view
// roots come with their features; until then each root shows its empty state.
import { useState } from "react";
import { MainFrame } from "../features/frame";
import { UnderwayProvider } from "../features/underway";

export function EmptyState() {
  return (
    <main data-root="main" className="flex h-full flex-col items-center justify-center gap-3 bg-panel text-ink">
      <img src="/icon.png" alt="" width={96} height={96} className="rounded-2xl" />
      <h1 className="text-lg font-semibold">Korvane</h1>
      <p className="text-sm text-ink-3">No agents yet.</p>
    </main>
  );
}

export function MainRoot() {
  return (
    <UnderwayProvider>
      <MainFrame />
    </UnderwayProvider>
  );
}

function SecondaryEmpty({ kind, id }: { kind: "float" | "grid" | "view"; id: string }) {
  return (
    <main data-root={kind} data-window-id={id} className="flex h-full items-center justify-center bg-panel text-ink-3">
      <p className="text-sm">{id}</p>
    </main>
  );
}

export function FloatRoot({ sessionId }: { sessionId: string; onGrid: (gridId: string) => void }) {
  return <SecondaryEmpty kind="float" id={sessionId} />;
}

export function GridRoot({ gridId }: { gridId: string }) {
  return <SecondaryEmpty kind="grid" id={gridId} />;
}

export function ViewRoot({ view }: { view: string }) {
  return <SecondaryEmpty kind="view" id={view} />;
}

/** The root of a secondary window, chosen by its window id's prefix. */
export function SecondaryRoot({ windowId }: { windowId: string }) {
  const [id, setId] = useState(windowId);
  if (id.startsWith("view-")) return <ViewRoot view={id.slice(5)} />;
  if (id.startsWith("grid-")) return <GridRoot gridId={id} />;
  return <FloatRoot sessionId={id} onGrid={setId} />;
}
