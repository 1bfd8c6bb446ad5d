// Reads the table of due-rule cases shared with the core's tests.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

/** The table the core's tests read too, from the repository root. */
export const DUE_RULES_TABLE = "tests/fixtures/due_rules.json";

const here = path.dirname(fileURLToPath(import.meta.url));
const repoRoot = path.resolve(here, "../../..");

export interface DueCase {
  name: string;
  fn: string;
  onlyIn?: string;
  item?: Record<string, unknown>;
  sent?: unknown[];
  now?: number;
  time?: string;
  days?: unknown;
  base?: number;
  id?: string;
  expect: unknown;
}

export interface DueTable {
  zones: string[];
  cases: DueCase[];
}

// "@YYYY-MM-DD HH:MM[:SS]" is local time in the running zone; "@...Z" is UTC.
function when(text: string): number {
  const body = text.slice(1);
  if (body.endsWith("Z")) return Date.parse(body);
  const [d, t] = body.split(" ");
  const [y, mo, da] = d.split("-").map(Number);
  const [h, mi, s = 0] = t.split(":").map(Number);
  return new Date(y, mo - 1, da, h, mi, s).getTime();
}

/** The value with every "@…" time read in the zone now in force. */
export function resolveTimes<T>(v: T): T {
  if (typeof v === "string" && v.startsWith("@")) return when(v) as T;
  if (Array.isArray(v)) return v.map(resolveTimes) as T;
  if (v && typeof v === "object")
    return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, resolveTimes(x)])) as T;
  return v;
}

export function loadDueTable(): DueTable {
  return JSON.parse(fs.readFileSync(path.join(repoRoot, DUE_RULES_TABLE), "utf8"));
}
