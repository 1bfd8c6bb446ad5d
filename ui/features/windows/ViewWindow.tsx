// A view window: one of the main window's views under a thin header whose
// button docks it back. Going to an agent from the view shows it in the main
// window and leaves this one open.
import { invoke } from "../../shell/commands";
import { CostsPage } from "../costs";
import { VIEW_TITLES } from "../palette";
import { UnderwayProvider } from "../underway";
import { DockButton, logOpening } from "./FloatWindow";
import { isWindowView } from "./model";
import { closeWindow, SecondaryShell, useSecondaryStores, useWindowKeys } from "./Secondary";
import { useEffect } from "react";

export function ViewWindowRoot({ view }: { view: string }) {
  const s = useSecondaryStores();
  useEffect(() => logOpening(view), [view]);
  useWindowKeys("view", (k) => {
    if (k === "close") closeWindow();
    else if (k === "palette") s.setPalette((p) => !p);
  });
  const jump = (sessionId: string) => void invoke("float_jump", { sessionId }).catch(() => {});
  let body = null;
  if (view === "costs") body = <CostsPage agents={s.agents.agents} limits={s.agents.rateLimits} onJump={jump} />;
  else if (isWindowView(view))
    body = (
      <div className="grid h-full place-items-center text-sm text-ink-3">
        <div className="text-center">
          <h1 className="text-lg font-semibold text-ink">{VIEW_TITLES[view]}</h1>
          <p className="mt-1">Nothing here yet.</p>
        </div>
      </div>
    );
  return (
    <UnderwayProvider>
      <SecondaryShell s={s} root="view" windowId={view}>
        <header className="flex h-[38px] shrink-0 items-center justify-end px-2">
          <DockButton onError={s.ctx.onError} />
        </header>
        <div className="min-h-0 flex-1" data-view={isWindowView(view) ? view : undefined}>
          {body}
        </div>
      </SecondaryShell>
    </UnderwayProvider>
  );
}
