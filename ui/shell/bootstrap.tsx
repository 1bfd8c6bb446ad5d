// The page's start, once per web view: error reporting, the hidden mark, the
// developer switches, and the choice of root.
import { StrictMode, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { ConnectionGate, installUnloadGuard, PageDialogs } from "../features/browserhost";
import { invoke, listen, startBridge, transportKind, windowId } from "./bridge";
import { devEnvOnce, isSet, type DevEnv } from "./devEnv";
import { installErrorReporting, markHidden } from "./pageErrors";
import { MainRoot, SecondaryRoot } from "./roots";

/** Which root a window renders: a secondary window's own, else by `view`. */
export type RootChoice = { kind: "secondary"; windowId: string } | { kind: "main" };

export function chooseRoot(floatId: string | null, env: DevEnv): RootChoice {
  if (floatId) return { kind: "secondary", windowId: floatId };
  const view = env.view;
  if (typeof view === "string" && view.startsWith("float:")) return { kind: "secondary", windowId: view.slice(6) };
  return { kind: "main" };
}

/** The `shot` switch: an opaque backdrop and no animations for the page's life. */
export function applyShot(env: DevEnv, doc: Document = document): void {
  if (!isSet(env.shot)) return;
  doc.documentElement.setAttribute("data-shot", "");
  void import("./motion").then((m) => m.stopAnimations());
}

function render(container: HTMLElement, node: ReactNode): Root {
  // A browser tab can lose its core; the desktop host's page lives and dies with it.
  const page = (
    <>
      {node}
      <PageDialogs />
    </>
  );
  const root = transportKind() === "socket" ? <ConnectionGate>{page}</ConnectionGate> : page;
  const reactRoot = createRoot(container);
  reactRoot.render(<StrictMode>{root}</StrictMode>);
  return reactRoot;
}

export function startPage(): void {
  const doc = document;
  doc.documentElement.dataset.platform = "linux";
  installErrorReporting();
  doc.addEventListener("visibilitychange", () => markHidden(doc));
  markHidden(doc);
  startBridge();
  if (transportKind() === "socket") installUnloadGuard();
  // Kept for tests and developer probes: the same calls the page makes.
  Object.defineProperty(window, "__KORVANE__", { value: Object.freeze({ invoke, listen }) });

  const container = doc.getElementById("root")!;
  const env = devEnvOnce();
  const floatId = windowId();
  if (floatId) {
    render(container, <SecondaryRoot windowId={floatId} />);
    return;
  }
  // The main frame draws before the first answer; a developer switch that
  // shows a secondary window instead replaces it when the switches come.
  const main = render(container, <MainRoot />);
  void env.then((e) => {
    applyShot(e, doc);
    const choice = chooseRoot(null, e);
    if (choice.kind === "secondary") {
      main.unmount();
      render(container, <SecondaryRoot windowId={choice.windowId} />);
    }
  });
}
