import { Star, X } from "lucide-react";
import { Fragment, useEffect, useState } from "react";
import { hostCall } from "../../shell/bridge";
import { invoke } from "../../shell/commands";
import { devEnvOnce } from "../../shell/devEnv";
import { useStore } from "../../shell/store";
import { useEvent } from "../../shell/useEvent";
import { openWithSystem } from "../links";
import { Modal } from "../parts";
import { CREDITS, MAKER_SITE } from "./links";
import type { UpdateStore } from "./store";

const open = (url: string) => void openWithSystem(url).catch(() => {});

/** Opens on the application menu's About item (or at once, drawn for its first opening). */
export function AboutBox({ store, shownAtStart = false }: { store: UpdateStore; shownAtStart?: boolean }) {
  const [shown, setShown] = useState(shownAtStart);
  const heard = useStore(store, (s) => s.version);
  const [own, setOwn] = useState<string | null>(null);
  // The outcome of a check (or a failed starring) asked for here, shown here:
  // the page's toasts sit under the box while it is open.
  const [outcome, setOutcome] = useState<string | null>(null);
  const checking = outcome !== null;
  useEvent("korvane://about", () => {
    setOutcome(null);
    setShown(true);
  });
  useEvent(
    "korvane://update-none",
    (v) => checking && setOutcome(`You're up to date: Korvane ${v} is the latest version.`),
  );
  useEvent("korvane://update", (p) => checking && p && setOutcome(`Korvane ${p.version} is available.`));
  const check = () => {
    setOutcome("Checking for updates…");
    invoke("update_check").catch((e: unknown) => setOutcome(`Could not check for updates: ${String(e)}`));
  };
  // The `view` developer switch "about" opens it at start.
  useEffect(() => void devEnvOnce().then((env) => env.view === "about" && setShown(true)), []);
  useEffect(() => {
    if (!shown || own) return;
    hostCall<{ version?: unknown }>("app_info").then(
      (i) => typeof i?.version === "string" && setOwn(i.version),
      () => {},
    );
  }, [shown, own]);
  const version = own ?? heard;
  if (!shown) return null;
  const button =
    "rounded-md border border-line-strong px-2.5 py-1 text-[12px] text-ink-2 hover:bg-black/5 dark:hover:bg-white/10";
  return (
    <Modal
      label="About Korvane"
      top="14vh"
      className="relative w-[420px] p-6 text-center"
      onClose={() => setShown(false)}
    >
      <button
        type="button"
        aria-label="Close"
        className="absolute top-3 right-3 text-ink-3 hover:text-ink"
        onClick={() => setShown(false)}
      >
        <X size={16} />
      </button>
      <img src="/icon.png" alt="" className="mx-auto size-16" />
      <h2 className="mt-2 text-lg font-semibold">Korvane</h2>
      {version && <p className="text-[13px] text-ink-3">Version {version}</p>}
      <p className="mt-3 text-[13px] text-ink-2">
        Mission control for your Claude Code sessions: every agent in one window, a nudge when one needs you, and agents
        that hand work to each other.
      </p>
      <div className="mt-4 flex justify-center gap-2">
        <button type="button" className={button} onClick={() => open(MAKER_SITE)}>
          {MAKER_SITE.replace(/^https:\/\//, "")}
        </button>
        <button type="button" className={button} onClick={check}>
          Check for Updates
        </button>
        <button
          type="button"
          className={`${button} flex items-center gap-1`}
          onClick={() =>
            void invoke("star_now").catch((e: unknown) => setOutcome(`Could not open GitHub: ${String(e)}`))
          }
        >
          <Star size={12} /> Star
        </button>
      </div>
      {outcome && (
        <p role="status" className="mt-2 text-[12px] text-ink-2">
          {outcome}
        </p>
      )}
      <h3 className="mt-5 text-[12px] font-semibold text-ink-2">Thank you, open source</h3>
      <p className="mt-1 text-[12px]">
        {CREDITS.map((c, i) => (
          <Fragment key={c.name}>
            {i > 0 && " · "}
            <button
              type="button"
              className="text-brand-600 hover:underline dark:text-brand-300"
              onClick={() => open(c.url)}
            >
              {c.name}
            </button>
          </Fragment>
        ))}
      </p>
      <footer className="mt-5 text-[11px] text-ink-3">
        <p>© Korvane. Free to use; provided as is, without warranty.</p>
        <p>Not affiliated with Anthropic. Claude and Claude Code are trademarks of Anthropic.</p>
      </footer>
    </Modal>
  );
}
