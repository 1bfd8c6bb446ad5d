// The roots of the page's windows: the main frame, and the float, grid and view
// roots of the secondary windows, chosen by the window id.
import { useEffect, useState } from "react";
import { MainFrame } from "../features/frame";
import { UnderwayProvider, useUnderwayPanelRequests } from "../features/underway";
import { FloatWindowRoot, GridWindowRoot, openPreviewWindow, ViewWindowRoot, windowKind } from "../features/windows";
import { devEnvOnce } from "./devEnv";
import { ViewBoundary } from "./ViewBoundary";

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
  useUnderwayPanelRequests();
  // The developer switch "floatwin:<id>" opens that window beside the main one.
  useEffect(() => {
    void devEnvOnce().then((env) => {
      if (typeof env.view === "string" && env.view.startsWith("floatwin:")) openPreviewWindow(env.view.slice(9));
    });
  }, []);
  return (
    <UnderwayProvider>
      <ViewBoundary name="The window">
        <MainFrame />
      </ViewBoundary>
    </UnderwayProvider>
  );
}

/** The root of a secondary window, chosen by its window id's prefix. */
export function SecondaryRoot({ windowId }: { windowId: string }) {
  const [id, setId] = useState(windowId);
  const w = windowKind(id);
  let root;
  if (w.kind === "view") root = <ViewWindowRoot view={w.view} />;
  else if (w.kind === "grid") root = <GridWindowRoot key={w.id} gridId={w.id} />;
  else root = <FloatWindowRoot sessionId={w.id} onGrid={setId} />;
  return <ViewBoundary name="This window">{root}</ViewBoundary>;
}
