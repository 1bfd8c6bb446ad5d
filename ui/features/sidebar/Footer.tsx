// The bottom of the sidebar: banners for unreachable sessions and updates, and
// the status line with today's cost, the plan limits and the help buttons.
import { Bug, Keyboard, Lightbulb, Star } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { formatCountdown, formatDollars } from "../../shell/format";
import type { RateLimit } from "../../shell/types";
import { reportFailure } from "../browserhost";
import { primaryKeys } from "../shortcuts";
import { useStarDone } from "../star";

const SHORT: Record<string, string> = { five_hour: "5h", seven_day: "wk", seven_day_opus: "opus" };

const resetMs = (t: RateLimit["resetsAt"]) => (typeof t === "number" ? (t < 1e12 ? t * 1000 : t) : Number.NaN);

/** At most two limits of the known kinds whose reset time has not passed. */
export function statusLimits(limits: readonly RateLimit[], now: number) {
  return limits
    .filter((l) => SHORT[l.kind] && !(resetMs(l.resetsAt) <= now))
    .slice(0, 2)
    .map((l) => ({
      text: `${SHORT[l.kind]} ${Math.round(l.percentUsed ?? 0)}%`,
      high: (l.percentUsed ?? 0) >= 80,
      reset: formatCountdown(l.resetsAt, now),
    }));
}

export interface FooterProps {
  rateLimits: RateLimit[];
  todayCost?: number | null;
  now: number;
  update?: { version: string; installing: boolean; install: () => void } | null;
  pluginBehind: { count: number; reload: () => void };
  unplugged: { installed: boolean; count: number; open: () => void };
  onCosts: () => void;
  onShortcuts: () => void;
}

/** Open while the pointer or focus is in the footer; closes 250 ms after they leave. */
function usePanel() {
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => {
    const tip = (e: Event) => (e as CustomEvent).detail === "footer" && setOpen(true);
    window.addEventListener("korvane:tip", tip);
    return () => {
      window.removeEventListener("korvane:tip", tip);
      cancel();
    };
  }, []);
  const enter = () => {
    cancel();
    setOpen(true);
  };
  const leave = () => {
    cancel();
    timer.current = setTimeout(() => setOpen(false), 250);
  };
  return { open, enter, leave };
}

export function SidebarFooter(p: FooterProps) {
  const starDone = useStarDone();
  const panel = usePanel();
  const limits = statusLimits(p.rateLimits, p.now);
  const link = "text-xs font-semibold text-brand-600 hover:underline dark:text-brand-300";
  const icon =
    "grid size-6 place-items-center rounded text-ink-3 hover:bg-black/5 hover:text-ink dark:hover:bg-white/10";
  return (
    <footer
      className="relative shrink-0 border-t border-line px-3 py-2 text-xs text-ink-2"
      onPointerEnter={panel.enter}
      onPointerLeave={panel.leave}
      onFocus={panel.enter}
      onBlur={panel.leave}
    >
      {panel.open && (
        <div
          data-footer-panel
          className="absolute right-2 bottom-full left-2 mb-1 rounded-xl border border-line-strong bg-canvas p-3 shadow-xl"
        >
          {p.todayCost !== undefined && p.todayCost !== null && (
            <button
              type="button"
              title="API-equivalent cost today"
              onClick={p.onCosts}
              className="mb-2 block text-left"
            >
              <span className="block text-[11px] font-semibold tracking-wide text-ink-3 uppercase">Today</span>
              <span className="text-lg font-semibold text-ink tabular-nums">{formatDollars(p.todayCost)}</span>{" "}
              <span
                className="text-ink-3"
                title="What this usage would cost at Anthropic API prices; on the Max plan you don't pay it."
              >
                API eq.
              </span>
            </button>
          )}
          {p.rateLimits.length > 0 && (
            <div className="mb-2">
              <p
                className="text-[11px] font-semibold tracking-wide text-ink-3 uppercase"
                title="How much of your Max plan's 5-hour and weekly limits you have used; each resets at the time shown."
              >
                Plan usage
              </p>
              {p.rateLimits.map((l) => (
                <div key={l.kind} className="mt-1 flex items-center gap-2">
                  <span className="w-20 truncate">{SHORT[l.kind] ?? l.kind}</span>
                  <span className="h-1.5 flex-1 overflow-hidden rounded-full bg-line-strong">
                    <span
                      className="block h-full rounded-full bg-brand-500"
                      style={{ width: `${Math.min(100, l.percentUsed ?? 0)}%` }}
                    />
                  </span>
                  <span className="w-16 text-right tabular-nums">{formatCountdown(l.resetsAt, p.now)}</span>
                </div>
              ))}
            </div>
          )}
          <div className="flex flex-wrap gap-3">
            {!starDone && (
              <button
                type="button"
                title="Star Korvane on GitHub"
                className="inline-flex items-center gap-1"
                onClick={() => invoke("star_now").catch(() => {})}
              >
                <Star size={12} /> Star
              </button>
            )}
            <button type="button" onClick={p.onShortcuts}>
              {primaryKeys("/")} Shortcuts
            </button>
            <button
              type="button"
              onClick={() =>
                invoke("open_issue", { kind: "feedback" }).catch(reportFailure("Could not open the feedback page"))
              }
            >
              Feedback
            </button>
            <button
              type="button"
              onClick={() =>
                invoke("open_issue", { kind: "bug" }).catch(reportFailure("Could not open the bug report page"))
              }
            >
              Report a bug
            </button>
          </div>
        </div>
      )}
      {p.unplugged.count > 0 && (
        <div className="mb-2">
          <p className="font-semibold text-ink">
            {p.unplugged.count === 1
              ? "1 session isn't connected to Korvane"
              : `${p.unplugged.count} sessions aren't connected to Korvane`}
          </p>
          <p className="text-ink-3">
            {p.unplugged.installed ? "They need /reload-plugins." : "They need the Korvane plugin."}
          </p>
          <button type="button" className={link} onClick={p.unplugged.open}>
            How to connect
          </button>
        </div>
      )}
      {p.pluginBehind.count > 0 && (
        <div className="mb-2">
          <p className="font-semibold text-ink">
            {p.pluginBehind.count === 1
              ? "1 session runs an older Korvane plugin"
              : `${p.pluginBehind.count} sessions run an older Korvane plugin`}
          </p>
          <button type="button" className={link} onClick={p.pluginBehind.reload}>
            {p.pluginBehind.count === 1 ? "Reload it" : "Reload all"}
          </button>
        </div>
      )}
      {p.update && (
        <div className="mb-2">
          <p className="font-semibold text-ink">Korvane {p.update.version} is available</p>
          <button type="button" className={link} disabled={p.update.installing} onClick={p.update.install}>
            {p.update.installing ? "Installing…" : "Install & restart"}
          </button>
        </div>
      )}
      <div className="flex items-center gap-2">
        <button
          type="button"
          title="Today's cost and your plan: open Costs"
          onClick={p.onCosts}
          className="flex min-w-0 items-center gap-2 tabular-nums"
        >
          {p.todayCost !== undefined && p.todayCost !== null && (
            <span className="font-semibold text-ink">{formatDollars(p.todayCost)}</span>
          )}
          {limits.map((l) => (
            <span key={l.text} className={l.high ? "text-amber-600 dark:text-amber-400" : ""}>
              {l.text}
              {l.high && l.reset && ` · ${l.reset}`}
            </span>
          ))}
        </button>
        <span className="ml-auto flex items-center">
          <button
            type="button"
            title={`Keyboard shortcuts (${primaryKeys("/")})`}
            aria-label="Keyboard shortcuts"
            className={icon}
            onClick={p.onShortcuts}
          >
            <Keyboard size={14} />
          </button>
          {!starDone && (
            <button
              type="button"
              title="Star Korvane on GitHub"
              aria-label="Star on GitHub"
              className={icon}
              onClick={() => invoke("star_now").catch(() => {})}
            >
              <Star size={14} />
            </button>
          )}
          <button
            type="button"
            title="Share an idea or feedback (opens GitHub)"
            aria-label="Send feedback"
            className={icon}
            onClick={() =>
              invoke("open_issue", { kind: "feedback" }).catch(reportFailure("Could not open the feedback page"))
            }
          >
            <Lightbulb size={14} />
          </button>
          <button
            type="button"
            title="Report a bug (opens GitHub)"
            aria-label="Report a bug"
            className={icon}
            onClick={() =>
              invoke("open_issue", { kind: "bug" }).catch(reportFailure("Could not open the bug report page"))
            }
          >
            <Bug size={14} />
          </button>
        </span>
      </div>
    </footer>
  );
}
