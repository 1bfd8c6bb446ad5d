import { useStore } from "../../shell/store";
import { openWithSystem } from "../links";
import { RELEASE_NOTES } from "./links";
import type { UpdateStore } from "./store";

/** Above the sidebar's footer line while a newer build is known. */
export function UpdateBanner({ store, onError }: { store: UpdateStore; onError: (text: string) => void }) {
  const found = useStore(store, (s) => s.found);
  if (!found) return null;
  const link = "text-xs font-semibold text-brand-600 hover:underline disabled:opacity-50 dark:text-brand-300";
  return (
    <div
      data-update-banner
      className="mx-3 mb-2 rounded-lg border border-brand-300 bg-brand-50 px-3 py-2 text-xs dark:border-brand-800 dark:bg-brand-950"
    >
      <p className="font-semibold text-ink">Korvane {found.version} is available</p>
      <div className="mt-1 flex gap-3">
        <button type="button" className={link} disabled={found.installing} onClick={() => store.install(onError)}>
          {found.installing ? "Installing…" : "Install & restart"}
        </button>
        <button
          type="button"
          className={link}
          onClick={() => openWithSystem(RELEASE_NOTES).catch((e: unknown) => onError(String(e)))}
        >
          What&apos;s new
        </button>
      </div>
    </div>
  );
}
