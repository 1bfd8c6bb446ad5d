// The pictures and cards of the welcome tour's steps: the sample agents of the
// first step, the followed agent's card and the closing key cards.
import { motion } from "../../shell/motion";
import type { ReactNode } from "react";
import { classNames } from "../../shell/format";
import type { AgentRow } from "../agents";
import { ToneBadge } from "../parts";

const SAMPLES: { name: string; text: string; bar: number[]; tone?: "wait" }[] = [
  { name: "orders-api", text: "Adding idempotency keys", bar: [20, 70, 85] },
  { name: "docs-refresh", text: "Needs you · permission", bar: [0, 55], tone: "wait" },
  { name: "ios-release", text: "Running the tests · 2 min left", bar: [20, 40, 85] },
];

export function Spinner({ size = 14 }: { size?: number }) {
  return (
    <span
      role="status"
      aria-label="Working"
      style={{ width: size, height: size }}
      className="inline-block shrink-0 animate-spin rounded-full border-2 border-brand-500 border-t-transparent motion-reduce:animate-none"
    />
  );
}

/** Three made-up agents at work, appearing one after another. */
export function SampleAgents() {
  return (
    <div className="mt-5 grid gap-2" data-sample-agents>
      {SAMPLES.map((s, i) => (
        <motion.div
          key={s.name}
          initial={{ opacity: 0, y: 6 }}
          animate={{ opacity: 1, y: 0 }}
          transition={{ delay: 0.1 + i * 0.18, duration: 0.25 }}
          className="rounded-xl border border-line bg-canvas px-3 py-2"
        >
          <div className="flex items-center gap-2 text-sm">
            <span className={classNames("size-2 rounded-full", s.tone === "wait" ? "bg-amber-500" : "bg-brand-500")} />
            <span className="font-semibold">{s.name}</span>
            <span
              className={classNames(
                "truncate",
                s.tone === "wait" ? "text-amber-800 dark:text-amber-300" : "text-ink-2",
              )}
            >
              {s.text}
            </span>
          </div>
          <div className="mt-2 h-1 overflow-hidden rounded-full bg-line-strong">
            <motion.div
              className={classNames("h-full rounded-full", s.tone === "wait" ? "bg-amber-500" : "bg-brand-500")}
              initial={{ width: `${s.bar[0]}%` }}
              animate={{ width: s.bar.map((w) => `${w}%`) }}
              transition={
                s.tone === "wait"
                  ? { duration: 1.2, delay: 0.1 + i * 0.18 }
                  : { duration: 3, repeat: Infinity, repeatType: "mirror", ease: "easeInOut" }
              }
            />
          </div>
        </motion.div>
      ))}
    </div>
  );
}

interface TurnProgress {
  step?: string;
  percent?: number;
}

/** What the followed agent does now: the last progress step of its turn, else its prompt. */
export function agentActivity(r: AgentRow): { text: string; percent?: number } {
  const turn = r.session?.turn as { prompt?: string; progress?: TurnProgress[] } | undefined;
  const last = turn?.progress?.[turn.progress.length - 1];
  const text = last?.step || turn?.prompt || "Working…";
  return typeof last?.percent === "number" ? { text, percent: last.percent } : { text };
}

export function FollowedCard({ agent }: { agent: AgentRow }) {
  const { text, percent } = agentActivity(agent);
  return (
    <div className="mt-5 rounded-xl border border-line bg-canvas p-3" data-followed={agent.id}>
      <div className="flex items-center gap-2 text-sm">
        <Spinner />
        <span className="font-semibold">{agent.name}</span>
        <span className="min-w-0 flex-1 truncate text-ink-2">{text}</span>
        {agent.status === "waiting" ? (
          <ToneBadge tone="wait">needs you</ToneBadge>
        ) : (
          <ToneBadge tone="mut">working</ToneBadge>
        )}
      </div>
      {percent !== undefined && (
        <div className="mt-2 h-1 overflow-hidden rounded-full bg-line-strong">
          <div
            className="h-full rounded-full bg-brand-500"
            style={{ width: `${Math.max(0, Math.min(100, percent))}%` }}
          />
        </div>
      )}
    </div>
  );
}

const KEY_CARDS = [
  ["Ctrl+Shift+K", "Jump to any agent, prompt or artifact"],
  ["Alt+↑↓", "Move to the next agent"],
  ["Up next", "Queue what an agent does when it's free"],
];

export function KeyCards() {
  return (
    <div className="mt-5 grid grid-cols-3 gap-2">
      {KEY_CARDS.map(([key, text]) => (
        <div key={key} className="rounded-xl border border-line bg-canvas p-3">
          <p className="font-mono text-xs font-semibold">{key}</p>
          <p className="mt-1 text-xs text-ink-2">{text}</p>
        </div>
      ))}
    </div>
  );
}

/** A switch with its name and what it does, as the first-agent step offers them. */
export function SwitchRow(p: {
  checked: boolean;
  onChange: (on: boolean) => void;
  title: ReactNode;
  text: string;
  className?: string;
}) {
  return (
    <label className={classNames("flex items-start gap-2 text-sm", p.className)}>
      <input
        type="checkbox"
        role="switch"
        className="mt-1"
        checked={p.checked}
        onChange={(e) => p.onChange(e.target.checked)}
      />
      <span>
        <span className="font-semibold">{p.title}</span>
        <span className="block text-ink-2">{p.text}</span>
      </span>
    </label>
  );
}
