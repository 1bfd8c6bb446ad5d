// What the main window's root adds for workspaces, Underway, updates and
// starring: their stores, event toasts and overlays, set up once.
import { useEffect, useState } from "react";
import { devEnvOnce } from "../../shell/devEnv";
import { createStore, useStore } from "../../shell/store";
import type { AgentRow } from "../agents";
import { useScriptToasts } from "../run";
import { createStarStore, InviteOnCall, useStarFeed } from "../star";
import { useUnderway, type UnderwayStatus } from "../underway";
import { AboutOnCall, createUpdateStore, UpdateBanner } from "../updates";

type Notify = Parameters<typeof useScriptToasts>[0];

// The found update lives as long as the page; the sidebar's banner reads it.
const updates = createUpdateStore();
let reportError: (text: string) => void = () => {};

/** Inside the main window's root, beside its frame (under the root's Underway state). */
export function MainPanels({
  rows,
  tourOpen,
  notify,
}: {
  rows: readonly AgentRow[];
  tourOpen: boolean;
  notify: Notify;
}) {
  const [star] = useState(createStarStore);
  const underway = useUnderway();
  const [preview, setPreview] = useState(true);
  useEffect(() => {
    const stops = [updates.start(), star.start()];
    void devEnvOnce().then((env) => setPreview(!!env.preview));
    return () => stops.forEach((f) => f());
  }, [star]);
  useScriptToasts(notify);
  useEffect(() => {
    reportError = (t) => notify(t, "error");
  }, [notify]);
  const card = useStore(underway?.state ?? NO_CARD);
  useStarFeed(star, { rows, underway: card, off: preview || tourOpen, tourOpen });
  return (
    <>
      <AboutOnCall store={updates} />
      <InviteOnCall store={star} />
    </>
  );
}

const NO_CARD = createStore<UnderwayStatus | null>(null);

/** The update banner at the foot of the expanded sidebar. */
export function SidebarUpdate() {
  return <UpdateBanner store={updates} onError={(t) => reportError(t)} />;
}
