// Formatting functions shared by every view, and the series colours of project
// groups and chart series.
import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export const SERIES_COUNT = 7;

let seriesMap = new Map<string, number>();
let prefix = "";

export function projectName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  const i = trimmed.lastIndexOf("/");
  return i < 0 ? trimmed : trimmed.slice(i + 1);
}

/** Dollars as the page shows them: cents below $100 (or when `exact`), whole dollars with separators above. */
export function formatDollars(v: number, exact = false): string {
  if (exact || v < 100) return `$${v.toFixed(2)}`;
  return `$${Math.round(v).toLocaleString("en-US")}`;
}

export function formatAge(t: number | null | undefined, now: number = Date.now()): string {
  if (!t) return "";
  const s = Math.max(0, Math.round((now - t) / 1000));
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  if (s < 86400) return `${Math.floor(s / 3600)}h`;
  return `${Math.floor(s / 86400)}d`;
}

/** A span of time as "42s", "3m 05s" or "1h 02m"; negative spans read as 0s. */
export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ${String(s % 60).padStart(2, "0")}s`;
  return `${Math.floor(m / 60)}h ${String(m % 60).padStart(2, "0")}m`;
}

/** One word of a shell command line, in single quotes unless it is plainly safe. */
export function shellWord(text: string): string {
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

export function formatCountdown(t: number | string | null | undefined, now: number = Date.now()): string {
  if (t === null || t === undefined || t === "") return "";
  let ms: number;
  if (typeof t === "number") ms = t < 1_000_000_000_000 ? t * 1000 : t;
  else ms = Date.parse(t);
  if (!Number.isFinite(ms)) return "";
  const m = Math.round((ms - now) / 60000);
  if (m <= 0) return "now";
  if (m < 60) return `${m}m`;
  const h = Math.floor(m / 60);
  if (h < 48) return `${h}h ${m % 60}m`;
  return `${Math.floor(h / 24)}d ${h % 24}h`;
}

export function formatTokens(n: number | null | undefined): string {
  if (n === null || n === undefined) return "";
  if (n < 1000) return String(n);
  if (n < 1_000_000) return `${(n / 1000).toFixed(n < 10000 ? 1 : 0)}k`;
  return `${(n / 1_000_000).toFixed(1)}M`;
}

export function formatCost(usd: number | null | undefined): string {
  if (usd === null || usd === undefined) return "";
  return usd < 10 ? `$${usd.toFixed(2)}` : `$${usd.toFixed(0)}`;
}

const MODEL_RE = /(opus|sonnet|haiku|fable)[-_ ]?(\d+)(?:[-.](\d{1,2})(?!\d))?/i;

export function modelLabel(id: string): string {
  if (!id) return "";
  const m = MODEL_RE.exec(id);
  if (!m) return id;
  const family = m[1][0].toUpperCase() + m[1].slice(1).toLowerCase();
  let label = `${family} ${m[2]}${m[3] !== undefined ? `.${m[3]}` : ""}`;
  if (/1m/i.test(id)) label += " · 1M";
  return label;
}

export function branchTone(name: string): string {
  switch (name.toLowerCase()) {
    case "main":
    case "master":
      return "text-red-700 dark:text-red-400";
    case "sandbox":
    case "quality":
      return "text-orange-700 dark:text-orange-400";
    case "develop":
    case "dev":
      return "text-blue-700 dark:text-blue-400";
    default:
      return "";
  }
}

export interface ContextRecord {
  usablePercent?: number | null;
  percent?: number | null;
}

export function contextPercent(ctx: ContextRecord | null | undefined): number | undefined {
  if (!ctx) return undefined;
  return ctx.usablePercent ?? ctx.percent ?? undefined;
}

export type ContextLevel = "high" | "warn" | "ok";

export function contextLevel(p: number | null | undefined): ContextLevel {
  const v = p ?? 0;
  if (v >= 80) return "high";
  if (v >= 60) return "warn";
  return "ok";
}

export function contextTone(p: number | null | undefined): string {
  switch (contextLevel(p)) {
    case "high":
      return "text-red-600 dark:text-red-400";
    case "warn":
      return "text-orange-600 dark:text-orange-400";
    default:
      return "text-brand-600 dark:text-brand-400";
  }
}

export function sharedPrefix(labels: readonly string[]): string {
  const distinct = [...new Set(labels)];
  if (distinct.length < 2) return "";
  const dash = distinct[0].indexOf("-");
  if (dash < 1) return "";
  const p = distinct[0].slice(0, dash + 1);
  return distinct.every((l) => l.startsWith(p) && l.length > p.length) ? p : "";
}

export function assignSeriesColors(labels: readonly string[]): void {
  const map = new Map<string, number>();
  for (const label of labels) {
    if (!map.has(label) && map.size < SERIES_COUNT) map.set(label, map.size + 1);
  }
  seriesMap = map;
  prefix = sharedPrefix(labels);
}

export function stripSharedPrefix(label: string): string {
  return prefix && label.startsWith(prefix) ? label.slice(prefix.length) : label;
}

export function nameHue(label: string): number {
  let h = 0;
  for (let i = 0; i < label.length; i++) h = (h * 31 + label.charCodeAt(i)) % 360;
  return (h + 210) % 360;
}

export function seriesColor(label: string): string {
  const n = seriesMap.get(label);
  return n ? `var(--color-series-${n})` : `hsl(${nameHue(label)} 80% 55%)`;
}

export function seriesColorMap(labels: readonly string[], rest = "Other"): Map<string, string> {
  const used = new Set(seriesMap.values());
  const free: number[] = [];
  for (let n = 1; n <= SERIES_COUNT; n++) if (!used.has(n)) free.push(n);
  const out = new Map<string, string>();
  for (const label of labels) {
    if (label === rest) continue;
    const n = seriesMap.get(label) ?? free.shift();
    out.set(label, n ? `var(--color-series-${n})` : "var(--color-series-other)");
  }
  out.set(rest, "var(--color-series-other)");
  return out;
}

/** Class names joined so that a caller's class replaces a component's own of the same kind. */
export function classNames(...names: ClassValue[]): string {
  return twMerge(clsx(names));
}
