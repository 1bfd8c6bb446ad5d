// The large card an agent pane shows over itself while the system's window
// overview is open, so each window can be told apart at a glance.
import type { AgentRow } from "../agents";
import { StatusIcon } from "../parts";

export function NameCard({ agent, color }: { agent: AgentRow; color?: string }) {
  const busy = agent.status === "working" || agent.status === "waiting";
  return (
    <div
      data-name-card
      className="pointer-events-none absolute inset-x-0 top-[12%] z-40 flex justify-center [container-type:inline-size]"
    >
      <div
        className="max-w-[88%] rounded-3xl border border-line-strong bg-canvas px-[1.4em] py-[1em] text-ink shadow-2xl"
        style={{ fontSize: "clamp(14px, 4.6cqw, 26px)" }}
      >
        <p
          className="flex items-center gap-[0.5em] font-semibold tracking-wide text-ink-2 uppercase"
          style={{ fontSize: "0.72em" }}
        >
          <span className="size-[0.7em] shrink-0 rounded-full" style={{ background: color ?? "var(--color-ink-3)" }} />
          <span className="truncate">{agent.project}</span>
        </p>
        <p className="truncate font-semibold" style={{ fontSize: "1.6em" }}>
          {agent.name}
        </p>
        {busy && (
          <span
            className={
              agent.status === "waiting"
                ? "mt-[0.4em] inline-flex items-center gap-[0.4em] rounded-full bg-amber-500/15 px-[0.6em] py-[0.15em] text-amber-600 dark:text-amber-400"
                : "mt-[0.4em] inline-flex items-center gap-[0.4em] rounded-full bg-brand-500/15 px-[0.6em] py-[0.15em] text-brand-600 dark:text-brand-400"
            }
          >
            <StatusIcon status={agent.status} tooltip={false} />
            {agent.status === "waiting" ? "Needs you" : "Working"}
          </span>
        )}
      </div>
    </div>
  );
}
