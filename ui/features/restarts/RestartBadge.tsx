import { useStore } from "../../shell/store";
import type { RestartsStore } from "./store";

/** "restarts after this turn · cancel" while a restart of the agent is pending. */
export function RestartBadge({
  store,
  sessionId,
  onError,
}: {
  store: RestartsStore;
  sessionId: string;
  onError: (text: string) => void;
}) {
  const pending = useStore(store, (s) => s.pending.includes(sessionId));
  if (!pending) return null;
  return (
    <button
      type="button"
      title="Cancel the restart"
      className="rounded-full border border-line px-2 py-0.5 text-xs text-ink-2 hover:bg-panel-2"
      onClick={() => store.cancel(sessionId).catch((e: unknown) => onError(String(e)))}
    >
      restarts after this turn · cancel
    </button>
  );
}
