import { Circle, CircleAlert, CircleDot, Loader, LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { classNames, contextLevel } from "../../shell/format";
import type { AgentStatus } from "../../shell/types";
import { STATUS_HINTS, STATUS_LABELS } from "./status";

const STATUS_STYLE: Record<AgentStatus, string> = {
  working: "text-brand-500 dark:text-brand-400 motion-safe:animate-[spin_2.4s_linear_infinite]",
  waiting: "text-amber-500 dark:text-amber-400",
  idle: "text-emerald-500/80 dark:text-emerald-400/80",
  starting: "text-ink-3 motion-safe:animate-[spin_3s_linear_infinite]",
  ended: "text-ink-3",
};

export function StatusIcon({
  status,
  size = 14,
  tooltip = true,
}: {
  status: AgentStatus;
  size?: number;
  tooltip?: boolean;
}) {
  const Icon = { working: LoaderCircle, waiting: CircleAlert, idle: CircleDot, starting: Loader, ended: Circle }[
    status
  ];
  return (
    <span
      role="img"
      aria-label={STATUS_LABELS[status]}
      title={tooltip ? `${STATUS_LABELS[status]} · ${STATUS_HINTS[status]}` : undefined}
      data-status={status}
      className="inline-flex shrink-0"
    >
      <Icon size={size} className={STATUS_STYLE[status]} strokeWidth={2.2} />
    </span>
  );
}

export function Meter({ value, tone }: { value?: number; tone?: "brand" }) {
  const v = Math.max(0, Math.min(100, value ?? 0));
  const lvl = contextLevel(value);
  const color = tone === "brand" || lvl === "ok" ? "bg-brand-500" : lvl === "high" ? "bg-red-500" : "bg-orange-500";
  return (
    <span className="inline-block h-1 w-12 overflow-hidden rounded-full bg-line-strong">
      <span
        className={classNames("block h-full rounded-full transition-[width] duration-500", color)}
        style={{ width: `${v}%` }}
      />
    </span>
  );
}

export function Chip({
  children,
  title,
  onClick,
  active,
}: {
  children: ReactNode;
  title?: string;
  onClick?: () => void;
  active?: boolean;
}) {
  const cls = classNames(
    "inline-flex h-6 shrink-0 items-center gap-1 whitespace-nowrap rounded-md border border-line px-2 text-xs tabular-nums text-ink-2",
    active && "border-brand-500/50 text-brand-600 dark:text-brand-300",
    onClick && "hover:bg-black/5 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-white/10",
  );
  return onClick ? (
    <button type="button" title={title} className={cls} onClick={onClick}>
      {children}
    </button>
  ) : (
    <span title={title} className={cls}>
      {children}
    </span>
  );
}

export function ToneBadge({ tone, children }: { tone: "ok" | "wait" | "mut"; children: ReactNode }) {
  const cls = {
    ok: "bg-green-600/12 text-green-800 dark:text-green-400",
    wait: "bg-amber-400/18 text-amber-700 dark:text-amber-300",
    mut: "bg-line text-ink-3",
  }[tone];
  return (
    <span className={classNames("rounded-full px-2.5 py-0.5 text-xs font-semibold whitespace-nowrap", cls)}>
      {children}
    </span>
  );
}

export function SectionTitle({ children, aside }: { children: ReactNode; aside?: ReactNode }) {
  return (
    <div className="flex items-center justify-between text-[11px] font-semibold tracking-wide text-ink-3 uppercase">
      <span>{children}</span>
      {aside !== undefined && aside !== null && aside !== "" && <span className="tabular-nums">{aside}</span>}
    </div>
  );
}

/** An inline rename field: Enter saves, Escape or leaving it cancels; only the first counts. */
export function NameEditor({
  value,
  save,
  cancel,
}: {
  value: string;
  save: (text: string) => void;
  cancel: () => void;
}) {
  const [text, setText] = useState(value);
  const done = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const once = (fn: () => void) => {
    if (done.current) return;
    done.current = true;
    fn();
  };
  return (
    <input
      ref={field}
      aria-label="New name"
      value={text}
      maxLength={80}
      spellCheck={false}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") once(() => save(text));
        else if (e.key === "Escape") once(cancel);
      }}
      onClick={(e) => e.stopPropagation()}
      onBlur={() => once(cancel)}
      className="min-w-0 flex-1 rounded border border-brand-500 bg-canvas px-1 text-[13px] outline-none"
    />
  );
}
