// A view window: one of the main window's views under a thin header whose
// button docks it back. Going to an agent from the view shows it in the main
// window and leaves this one open.
import { invoke } from "../../shell/commands";
import { useStore } from "../../shell/store";
import { AgentsMap } from "../agentsmap";
import { ArtifactsView, useArtifactSeen, type Artifact } from "../artifacts";
import { CostsPage } from "../costs";
import { agentColors } from "../order";
import { UnderwayProvider } from "../underway";
import { UpNextView } from "../upnext";
import { DockButton, logOpening } from "./FloatWindow";
import { isWindowView } from "./model";
import { closeWindow, SecondaryShell, useSecondaryStores, useWindowKeys, type Secondary } from "./Secondary";
import { useEffect } from "react";

const jump = (sessionId: string) => void invoke("float_jump", { sessionId }).catch(() => {});

export function ViewWindowRoot({ view }: { view: string }) {
  const s = useSecondaryStores();
  useEffect(() => logOpening(view), [view]);
  useWindowKeys("view", (k) => {
    if (k === "close") closeWindow();
    else if (k === "palette") s.setPalette((p) => !p);
  });
  return (
    <UnderwayProvider>
      <SecondaryShell s={s} root="view" windowId={view}>
        <header className="flex h-[38px] shrink-0 items-center justify-end px-2">
          <DockButton onError={s.ctx.onError} />
        </header>
        <div className="min-h-0 flex-1" data-view={isWindowView(view) ? view : undefined}>
          <ViewBody view={view} s={s} />
        </div>
      </SecondaryShell>
    </UnderwayProvider>
  );
}

function ViewBody({ view, s }: { view: string; s: Secondary }) {
  const { agents: rows, queues, now } = s.agents;
  switch (view) {
    case "costs":
      return <CostsBody s={s} />;
    case "queue":
      return <UpNextView queues={queues} agents={rows} now={now} onJump={jump} onError={s.ctx.onError} />;
    case "agents":
      return <MapView s={s} />;
    case "artifacts":
      return <ArtifactsBody s={s} />;
    default:
      return null;
  }
}

// Costs colours each agent as the main window's sidebar does.
function CostsBody({ s }: { s: Secondary }) {
  const order = useStore(s.stores.order);
  return (
    <CostsPage agents={s.agents.agents} limits={s.agents.rateLimits} onJump={jump} colors={agentColors(order.tree)} />
  );
}

// The map groups the agents as the main window's sidebar does.
function MapView({ s }: { s: Secondary }) {
  const order = useStore(s.stores.order);
  return <AgentsMap tree={order.tree} agents={s.agents.agents} queues={s.agents.queues} onJump={jump} />;
}

function ArtifactsBody({ s }: { s: Secondary }) {
  const artifacts = s.agents.artifacts as Artifact[];
  const seen = useArtifactSeen(artifacts, s.agents.loaded);
  return (
    <ArtifactsView
      artifacts={artifacts}
      agents={s.agents.agents}
      now={s.agents.now}
      isUnseen={seen.isUnseen}
      markSeen={seen.markSeen}
      onError={s.ctx.onError}
    />
  );
}
