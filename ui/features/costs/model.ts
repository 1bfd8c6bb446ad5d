// The cost report grouped and summed for the view, and the chart's axis and
// buckets. Pure: every input, today included, is an argument.
import { modelLabel, projectName } from "../../shell/format";

export interface DailyEntry {
  date?: string;
  period?: string;
  totalCost?: number;
  totalTokens?: number;
  modelBreakdowns?: ModelBreakdown[];
}

/** One model's share of a day; ccusage marks usage it has no price for. */
export interface ModelBreakdown {
  modelName?: string;
  cost?: number;
  missingPricing?: boolean;
  inputTokens?: number;
  outputTokens?: number;
  cacheCreationTokens?: number;
  cacheReadTokens?: number;
}

export interface ReportData {
  projects?: Record<string, DailyEntry[]>;
  daily?: DailyEntry[];
  totals?: { unpricedModels?: string[] };
  /** Each project folder's real working folder, where a transcript in it names one. */
  folders?: Record<string, string>;
  /** Which price list the report was computed with: downloaded, or ccusage's own. */
  prices?: "online" | "offline";
}

export interface CostAgent {
  project?: string;
  cwd?: string;
  session?: { repo?: { root?: string } } | null;
}

export interface CostDay {
  date: string;
  total: number;
  byProject: Record<string, number>;
  byModel: Record<string, number>;
}

export interface ProjectRow {
  name: string;
  today: number;
  d7: number;
  inRange: number;
  tokensInRange: number;
  unpricedTokens: number;
  total: number;
  series: number[];
  topModel?: string;
}

export interface CostsModel {
  days: CostDay[];
  rangeDays: number;
  allTime: boolean;
  projects: ProjectRow[];
  models: string[];
  today: number;
  last7: number;
  month: number;
  monthProjection: number;
  dailyAvg: number;
  rangeTotal: number;
  /** Models used in the range that ccusage could not price, as it names them. */
  unpricedModels: string[];
  /** Tokens without a price: today's, the last 7 days', this month's and the range's. */
  unpriced: { today: number; last7: number; month: number; range: number };
}

const DAY = 86_400_000;

/** A working folder as Claude Code names its project folder. */
export function encodeFolder(path: string): string {
  return path.replace(/[^A-Za-z0-9]/g, "-");
}

/**
 * The project name of a project folder: the agents' mapping, else the last part
 * of its real working folder, else the folder name without the home folder's part.
 */
export function folderProject(
  folder: string,
  names: ReadonlyMap<string, string>,
  paths: Readonly<Record<string, string>> = {},
): string {
  const mapped = names.get(folder);
  if (mapped) return mapped;
  const real = paths[folder] && projectName(paths[folder]);
  if (real) return real;
  const short = folder.replace(/^-(Users|home)-[^-]*-/, "").replace(/^(dev|code|src|projects|repos)-/, "");
  return short || folder;
}

/**
 * Each project folder's row. Folders the agents map to one project (a worktree
 * and its checkout) share that project's row; any other folder is a row of its
 * own, so ~/work/api and ~/personal/api stay apart. Rows that would read alike
 * are told apart by their folder, as the sidebar does: "api · work".
 */
export function folderRows(
  folders: readonly string[],
  names: ReadonlyMap<string, string>,
  paths: Readonly<Record<string, string>> = {},
): Map<string, string> {
  const rows = new Map<string, { name: string; path?: string; folder: string }>();
  const rowOf = new Map<string, string>();
  for (const f of folders) {
    const mapped = names.get(f);
    const id = mapped ? `project:${mapped}` : `folder:${f}`;
    rowOf.set(f, id);
    const row = rows.get(id);
    if (!row) rows.set(id, { name: folderProject(f, names, paths), path: paths[f], folder: f });
    else row.path ??= paths[f];
  }
  const alike = new Map<string, string[]>();
  for (const [id, r] of rows) alike.set(r.name, [...(alike.get(r.name) ?? []), id]);
  const label = new Map<string, string>();
  for (const [name, ids] of alike) {
    if (ids.length === 1) {
      label.set(ids[0], name);
      continue;
    }
    // As in the sidebar: a folder named otherwise than its project adds its name; of
    // those named like the project, one keeps the plain name, several add the folders above.
    const same: { id: string; parents: string[] }[] = [];
    for (const id of ids) {
      const { path, folder } = rows.get(id)!;
      const parts = (path ?? "").split("/").filter(Boolean);
      const last = parts.pop();
      if (!last) label.set(id, `${name} · ${folder}`);
      else if (last !== name) label.set(id, `${name} · ${last}`);
      else same.push({ id, parents: parts });
    }
    if (same.length === 1) label.set(same[0].id, name);
    else if (same.length > 1) {
      const longest = Math.max(...same.map((x) => x.parents.length));
      const suffix = (x: (typeof same)[number], depth: number) =>
        x.parents.slice(-depth).join("/") || rows.get(x.id)!.folder;
      let depth = 1;
      while (depth < longest && new Set(same.map((x) => suffix(x, depth))).size < same.length) depth++;
      for (const x of same) label.set(x.id, `${name} · ${suffix(x, depth)}`);
    }
  }
  // Whatever still reads alike keeps its own folder's name as well: rows never merge by accident.
  const uses = new Map<string, number>();
  for (const l of label.values()) uses.set(l, (uses.get(l) ?? 0) + 1);
  for (const [id, l] of label) if (uses.get(l)! > 1) label.set(id, `${l} (${rows.get(id)!.folder})`);
  return new Map(folders.map((f) => [f, label.get(rowOf.get(f)!)!]));
}

export function projectNames(agents: readonly CostAgent[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const a of agents) {
    if (!a.project) continue;
    if (a.cwd) out.set(encodeFolder(a.cwd), a.project);
    const root = a.session?.repo?.root;
    if (root) out.set(encodeFolder(root), a.project);
  }
  return out;
}

/** "YYYY-MM-DD" of a local date. */
export function localDay(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

function dayOffset(today: string, n: number): string {
  const [y, m, d] = today.split("-").map(Number);
  return localDay(new Date(y, m - 1, d + n));
}

function daysBetween(a: string, b: string): number {
  return Math.round((Date.UTC(...ymd(b)) - Date.UTC(...ymd(a))) / DAY);
}

function ymd(s: string): [number, number, number] {
  const [y, m, d] = s.split("-").map(Number);
  return [y, m - 1, d];
}

function breakdownTokens(b: ModelBreakdown): number {
  return (b.inputTokens ?? 0) + (b.outputTokens ?? 0) + (b.cacheCreationTokens ?? 0) + (b.cacheReadTokens ?? 0);
}

function entryDate(e: DailyEntry): string {
  return e.date ?? e.period ?? "";
}

export function buildCostsModel(
  data: ReportData | null | undefined,
  agents: readonly CostAgent[],
  range: number,
  now: Date,
): CostsModel | null {
  if (!data) return null;
  const byFolder: Record<string, DailyEntry[]> = data.projects ?? (data.daily ? { all: data.daily } : {});
  const today = localDay(now);
  let rangeDays = range;
  if (range <= 0) {
    let earliest = "";
    for (const list of Object.values(byFolder))
      for (const e of list) {
        const d = entryDate(e);
        if (/^\d{4}-\d{2}-\d{2}/.test(d) && (!earliest || d < earliest)) earliest = d.slice(0, 10);
      }
    rangeDays = Math.max(30, earliest ? daysBetween(earliest, today) + 1 : 0);
  }
  const first = dayOffset(today, -(rangeDays - 1));
  const weekStart = dayOffset(today, -6);
  const month = today.slice(0, 7);
  const days: CostDay[] = Array.from({ length: rangeDays }, (_, i) => ({
    date: dayOffset(first, i),
    total: 0,
    byProject: {},
    byModel: {},
  }));
  const names = projectNames(agents);
  const rowNames = folderRows(Object.keys(byFolder), names, data.folders);
  const unpricedNames = new Set(data.totals?.unpricedModels ?? []);
  const unpricedUsed = new Set<string>();
  const unpriced = { today: 0, last7: 0, month: 0, range: 0 };
  const rows = new Map<string, ProjectRow & { models: Map<string, number>; tokens: number }>();
  const modelSums = new Map<string, number>();
  let monthSum = 0;
  for (const [folder, list] of Object.entries(byFolder)) {
    const name = rowNames.get(folder)!;
    let row = rows.get(name);
    if (!row) {
      row = {
        name,
        today: 0,
        d7: 0,
        inRange: 0,
        tokensInRange: 0,
        unpricedTokens: 0,
        total: 0,
        tokens: 0,
        series: new Array(rangeDays).fill(0),
        models: new Map(),
      };
      rows.set(name, row);
    }
    for (const e of list) {
      const date = entryDate(e);
      const cost = e.totalCost ?? 0;
      const noPrice = (e.modelBreakdowns ?? []).filter(
        (b) => b.missingPricing === true || unpricedNames.has(b.modelName ?? ""),
      );
      const noPriceTokens = noPrice.reduce((n, b) => n + breakdownTokens(b), 0);
      row.total += cost;
      row.tokens += e.totalTokens ?? 0;
      if (date.startsWith(month)) {
        monthSum += cost;
        unpriced.month += noPriceTokens;
      }
      const i =
        date.length >= 10 && date >= first && date.slice(0, 10) <= today ? daysBetween(first, date.slice(0, 10)) : -1;
      if (i < 0 || i >= rangeDays) continue;
      const day = days[i];
      row.inRange += cost;
      row.tokensInRange += e.totalTokens ?? 0;
      row.unpricedTokens += noPriceTokens;
      row.series[i] += cost;
      if (day.date >= weekStart) {
        row.d7 += cost;
        unpriced.last7 += noPriceTokens;
      }
      if (day.date === today) {
        row.today += cost;
        unpriced.today += noPriceTokens;
      }
      unpriced.range += noPriceTokens;
      day.total += cost;
      day.byProject[name] = (day.byProject[name] ?? 0) + cost;
      for (const b of noPrice) if (b.modelName) unpricedUsed.add(b.modelName);
      for (const b of e.modelBreakdowns ?? []) {
        const model = modelLabel(b.modelName ?? "");
        const c = b.cost ?? 0;
        day.byModel[model] = (day.byModel[model] ?? 0) + c;
        row.models.set(model, (row.models.get(model) ?? 0) + c);
        modelSums.set(model, (modelSums.get(model) ?? 0) + c);
      }
    }
  }
  // A project whose usage has no price still used tokens: it is listed, not dropped.
  const projects: ProjectRow[] = [...rows.values()]
    .filter((r) => r.inRange > 0 || r.total > 0 || r.tokens > 0)
    .map(({ models, tokens: _, ...r }) => {
      const top = [...models].sort((a, b) => b[1] - a[1])[0];
      return top ? { ...r, topModel: top[0] } : r;
    })
    .sort((a, b) => b.inRange - a.inRange || b.total - a.total || b.tokensInRange - a.tokensInRange);
  const rangeTotal = days.reduce((n, d) => n + d.total, 0);
  const [y, m, d] = ymd(today);
  const monthDays = new Date(y, m + 1, 0).getDate();
  return {
    days,
    rangeDays,
    allTime: range <= 0,
    projects,
    models: [...modelSums].sort((a, b) => b[1] - a[1]).map(([name]) => name),
    today: days[days.length - 1]?.total ?? 0,
    last7: days.slice(-7).reduce((n, x) => n + x.total, 0),
    month: monthSum,
    monthProjection: (monthSum / d) * monthDays,
    dailyAvg: rangeTotal / rangeDays,
    rangeTotal,
    unpricedModels: [...unpricedUsed].sort(),
    unpriced,
  };
}

/** Days per bar: one, or whole weeks once the range is longer than 95 days. */
export function bucketDays(rangeDays: number): number {
  return rangeDays > 95 ? 7 * Math.ceil(rangeDays / 630) : 1;
}

export interface Bucket {
  date: string;
  last: string;
  total: number;
  parts: Record<string, number>;
}

/** Bars cut from the newest day backwards; the oldest may be shorter. */
export function buckets(days: readonly CostDay[], size: number, by: "project" | "model"): Bucket[] {
  const out: Bucket[] = [];
  for (let end = days.length; end > 0; end -= size) {
    const slice = days.slice(Math.max(0, end - size), end);
    const parts: Record<string, number> = {};
    for (const d of slice)
      for (const [k, v] of Object.entries(by === "project" ? d.byProject : d.byModel)) parts[k] = (parts[k] ?? 0) + v;
    out.unshift({
      date: slice[0].date,
      last: slice[slice.length - 1].date,
      total: slice.reduce((n, d) => n + d.total, 0),
      parts,
    });
  }
  return out;
}

const NICE = [1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10];

/** The axis maximum: the first "nice" value at or above v. */
export function niceMax(v: number): number {
  if (!(v > 0)) return 10;
  const t = 10 ** Math.floor(Math.log10(v));
  for (const n of NICE) if (n * t >= v) return n * t;
  return 10 * t;
}

/** Every how many bars a date label is drawn. */
export function labelEvery(count: number): number {
  return Math.max(7, Math.ceil(count / 6));
}

export const RETENTION_CHOICES: readonly [number, string][] = [
  [30, "30 days"],
  [90, "90 days"],
  [365, "1 year"],
  [3650, "10 years"],
];

export function retentionLabel(days: number): string {
  return RETENTION_CHOICES.find(([d]) => d === days)?.[1] ?? `${days} days`;
}

/** The range choices the transcript retention allows; an unknown retention counts as ten years. */
export function rangeChoices(retention: number | null): [number, string][] {
  const r = retention ?? 3650;
  const out: [number, string][] = [[30, "30d"]];
  if (r >= 60) out.push([60, "60d"]);
  if (r >= 90) out.push([90, "90d"]);
  if (r > 90) out.push([0, "All"]);
  return out;
}

/** The sparkline of a series, `w` × `h`, its highest value at least 0.01. */
export function sparkPoints(series: readonly number[], w = 84, h = 22): string {
  const max = Math.max(0.01, ...series);
  const step = series.length > 1 ? w / (series.length - 1) : 0;
  return series.map((v, i) => `${(i * step).toFixed(1)},${(h - (v / max) * h).toFixed(1)}`).join(" ");
}

/** A share of the total as text: rounded, "<1" below one percent. */
export function shareText(part: number, total: number): string {
  const p = total > 0 ? (part / total) * 100 : 0;
  return p > 0 && p < 1 ? "<1" : String(Math.round(p));
}

/** Today's cost for the sidebar and the tray; none when today's usage has no price at all. */
export function knownToday(model: CostsModel | null): number | null {
  if (!model) return null;
  return model.today === 0 && model.unpriced.today > 0 ? null : model.today;
}
