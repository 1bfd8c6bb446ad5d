// The user's arrangement of the agent list, keyed by names that survive
// restarts: groups by repository root or folder, agents by name. Pure functions
// over the stored record; the store saves what they return.
import { projectName } from "../../shell/format";
import type { AgentRow } from "../agents";

export interface SidebarSpace {
  id: string;
  name: string;
  color: string;
  icon?: string;
  members: string[];
  order?: string[];
}

export interface SidebarOrder {
  projects: string[];
  agents: Record<string, string[]>;
  spaces?: SidebarSpace[];
  placed?: Record<string, string>;
  dismissed?: string[];
}

export interface AgentGroup {
  key: string;
  label: string;
  agents: AgentRow[];
  slot: string;
  space?: string;
}

export type SidebarNode =
  { kind: "group"; group: AgentGroup } | { kind: "space"; space: SidebarSpace; groups: AgentGroup[] };

export interface GroupSuggestion {
  name: string;
  keys: string[];
  labels: string[];
}

export const SPACE_COLORS = [
  "#6366f1",
  "#0ea5e9",
  "#14b8a6",
  "#f59e0b",
  "#f43f5e",
  "#a855f7",
  "#22c55e",
  "#f97316",
  "#3b82f6",
  "#06b6d4",
  "#10b981",
  "#84cc16",
  "#eab308",
  "#ef4444",
  "#ec4899",
  "#8b5cf6",
  "#64748b",
];

export const EMPTY_ORDER: SidebarOrder = { projects: [], agents: {} };

export const groupKey = (r: AgentRow): string => r.session?.repo?.root || r.cwd;
export function orderKey(r: AgentRow): string {
  return r.cli?.name || r.session?.name || (r.name === r.project ? r.id : r.name);
}
export const placedKey = (group: string, order: string) => `${group}\u0000${order}`;
export const spaceKey = (id: string) => `space:${id}`;
const slotOf = (key: string, space?: string) => (space ? `${space}\u0001${key}` : key);

const byLocale = new Intl.Collator().compare;
const position = (list: readonly string[] | undefined, key: string) => {
  const i = list ? list.indexOf(key) : -1;
  return i < 0 ? Number.MAX_SAFE_INTEGER : i;
};

// First index of each entry: indexOf inside a comparator is quadratic.
function positions(list: readonly string[] | undefined): Map<string, number> {
  const out = new Map<string, number>();
  list?.forEach((k, i) => {
    if (!out.has(k)) out.set(k, i);
  });
  return out;
}

export function reorderSubset(stored: readonly string[], partial: readonly string[]): string[] {
  const wanted = new Set(partial);
  let next = 0;
  const out = stored.map((e) => (wanted.has(e) && next < partial.length ? partial[next++] : e));
  return [...out, ...partial.slice(next)];
}

export function appendMissing(a: readonly string[], b: readonly string[]): string[] {
  const have = new Set(a);
  const out = [...a];
  for (const x of b) {
    if (have.has(x)) continue;
    have.add(x);
    out.push(x);
  }
  return out;
}

export function homeOf(order: SidebarOrder, key: string): string {
  return order.spaces?.find((s) => s.members.includes(key))?.id ?? "";
}

export interface Derived {
  tree: SidebarNode[];
  groups: AgentGroup[];
  flat: AgentRow[];
}

/**
 * Groups of different folders that carry the same project name (a worktree and
 * its main checkout) are told apart by their folder: "acme-api · fix-login".
 * The group whose folder is named like the project keeps the plain name.
 */
export function distinctLabels(groups: { key: string; label: string }[]): void {
  const count = new Map<string, number>();
  for (const g of groups) count.set(g.label, (count.get(g.label) ?? 0) + 1);
  for (const g of groups) {
    const folder = projectName(g.key);
    if ((count.get(g.label) ?? 0) > 1 && folder && folder !== g.label) g.label = `${g.label} · ${folder}`;
  }
}

/**
 * A group's name: the project its session records carry (the plugin records a
 * repository's name for the repository and each of its worktrees), else the
 * name of the group's folder. It does not change with the order of the rows.
 */
function groupLabel(key: string, rows: readonly AgentRow[]): string {
  for (const r of rows) if (r.session?.project) return r.session.project;
  return projectName(key);
}

export function derive(order: SidebarOrder, rows: readonly AgentRow[]): Derived {
  const buckets = new Map<string, AgentRow[]>();
  for (const r of rows) {
    const k = groupKey(r);
    const b = buckets.get(k);
    if (b) b.push(r);
    else buckets.set(k, [r]);
  }
  const spaces = order.spaces ?? [];
  const spaceIds = new Set(spaces.map((s) => s.id));
  const grouped = [...buckets.entries()].map(([key, b]) => {
    const listed = positions(order.agents[key]);
    const sorted = b
      .map((r) => {
        const k = orderKey(r);
        return { r, k, at: listed.get(k) ?? Number.MAX_SAFE_INTEGER };
      })
      .sort((x, y) => x.at - y.at || byLocale(x.k, y.k));
    return { key, label: groupLabel(key, b), rows: sorted };
  });
  distinctLabels(grouped);
  const top = positions(order.projects);
  const at = (key: string) => top.get(key) ?? Number.MAX_SAFE_INTEGER;
  grouped.sort((a, b) => at(a.key) - at(b.key) || byLocale(a.label, b.label));

  const topSlots: AgentGroup[] = [];
  const inSpace = new Map<string, AgentGroup[]>();
  // Most groups have no single placements: skip building their keys.
  const placedGroups = new Set(Object.keys(order.placed ?? {}).map((k) => k.slice(0, k.indexOf("\u0000"))));
  for (const g of grouped) {
    const home = homeOf(order, g.key);
    const places = new Map<string, AgentRow[]>();
    const anyPlaced = placedGroups.has(g.key);
    for (const { r, k } of g.rows) {
      const p = anyPlaced ? order.placed?.[placedKey(g.key, k)] : undefined;
      const place = p !== undefined && (p === "" || spaceIds.has(p)) ? p : home;
      if (!places.has(place)) places.set(place, []);
      places.get(place)!.push(r);
    }
    for (const [place, agents] of places) {
      const group: AgentGroup = { key: g.key, label: g.label, agents, slot: slotOf(g.key, place || undefined) };
      if (place) {
        group.space = place;
        if (!inSpace.has(place)) inSpace.set(place, []);
        inSpace.get(place)!.push(group);
      } else topSlots.push(group);
    }
  }
  const nodes: { key: string; node: SidebarNode }[] = topSlots.map((g) => ({
    key: g.key,
    node: { kind: "group", group: g },
  }));
  for (const s of spaces) {
    const groups = (inSpace.get(s.id) ?? []).sort(
      (a, b) =>
        position(s.order, a.key) - position(s.order, b.key) ||
        position(s.members, a.key) - position(s.members, b.key) ||
        byLocale(a.label, b.label),
    );
    nodes.push({ key: spaceKey(s.id), node: { kind: "space", space: s, groups } });
  }
  nodes.sort((a, b) => at(a.key) - at(b.key));
  const tree = nodes.map((n) => n.node);
  const groups = tree.flatMap((n) => (n.kind === "group" ? [n.group] : n.groups));
  const flat: AgentRow[] = [];
  for (const g of groups) for (const r of g.agents) flat.push(r);
  return { tree, groups, flat };
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/**
 * The stored keys with each agent's id (recorded before it had a name) turned
 * into its key where that key is not stored yet; the first of repeated ids goes
 * first. Indexed by key, since a group may hold thousands of agents.
 */
function migrateIds(stored: readonly string[], rows: readonly AgentRow[], keys: readonly string[]): string[] {
  const migrated = [...stored];
  const at = new Map<string, number[]>();
  migrated.forEach((k, i) => {
    const list = at.get(k);
    if (list) list.push(i);
    else at.set(k, [i]);
  });
  rows.forEach((r, i) => {
    const places = at.get(r.id);
    if (!places?.length || keys[i] === r.id || at.get(keys[i])?.length) return;
    const first = places.shift()!;
    migrated[first] = keys[i];
    at.set(keys[i], [first]);
  });
  return migrated;
}

/** Records new groups and agents in the stored order; the same record when nothing changed. */
export function keepInStep(order: SidebarOrder, groups: readonly AgentGroup[]): SidebarOrder {
  if (!groups.length) return order;
  let changed = false;
  const projects = appendMissing(
    order.projects,
    groups.map((g) => g.key),
  );
  if (projects.length !== order.projects.length) changed = true;
  const agents = { ...order.agents };
  let placed = order.placed;
  const spaceIds = new Set((order.spaces ?? []).map((s) => s.id));
  for (const g of groups) {
    const stored = agents[g.key] ?? [];
    const keys = g.agents.map(orderKey);
    const migrated = migrateIds(stored, g.agents, keys);
    const result = appendMissing(migrated, keys);
    if (sameList(stored, result)) continue;
    agents[g.key] = result;
    changed = true;
    const had = new Set(migrated);
    const added = result.filter((k) => !had.has(k));
    if (stored.length && added.length && !homeOf(order, g.key)) {
      const prefix = `${g.key}\u0000`;
      const targets = new Set(
        Object.entries(placed ?? {})
          .filter(([k]) => k.startsWith(prefix))
          .map(([, v]) => v),
      );
      const [only] = targets;
      if (targets.size === 1 && spaceIds.has(only)) {
        placed = { ...placed };
        for (const k of added) if (!(placedKey(g.key, k) in placed)) placed[placedKey(g.key, k)] = only;
      }
    }
  }
  return changed ? { ...order, projects, agents, ...(placed ? { placed } : {}) } : order;
}

export function topKeys(tree: readonly SidebarNode[]): string[] {
  return tree.map((n) => (n.kind === "group" ? n.group.key : spaceKey(n.space.id)));
}

export function moveTop(
  order: SidebarOrder,
  tree: readonly SidebarNode[],
  moved: string,
  target: string,
): SidebarOrder {
  const keys = topKeys(tree);
  const to = keys.indexOf(target);
  if (moved === target || to < 0 || !keys.includes(moved)) return order;
  const rest = keys.filter((k) => k !== moved);
  rest.splice(to, 0, moved);
  return { ...order, projects: reorderSubset(order.projects, rest) };
}

export function moveAgent(order: SidebarOrder, groups: readonly AgentGroup[], slot: string, from: number, to: number) {
  const g = groups.find((x) => x.slot === slot);
  if (!g || from === to) return order;
  const keys = g.agents.map(orderKey);
  const [k] = keys.splice(from, 1);
  keys.splice(to, 0, k);
  return { ...order, agents: { ...order.agents, [g.key]: reorderSubset(order.agents[g.key] ?? [], keys) } };
}

export function renameKey(order: SidebarOrder, row: AgentRow, oldKey: string, newKey: string): SidebarOrder {
  if (oldKey === newKey) return order;
  const gk = groupKey(row);
  let placed = order.placed;
  const from = placedKey(gk, oldKey);
  if (placed && from in placed) {
    placed = { ...placed, [placedKey(gk, newKey)]: placed[from] };
    delete placed[from];
  }
  let agents = order.agents;
  const list = agents[gk];
  if (list?.includes(oldKey)) {
    agents = { ...agents, [gk]: list.filter((k) => k !== newKey).map((k) => (k === oldKey ? newKey : k)) };
  }
  return { ...order, agents, ...(placed ? { placed } : {}) };
}

export function reset(order: SidebarOrder): SidebarOrder {
  return { ...order, projects: (order.spaces ?? []).map((s) => spaceKey(s.id)), agents: {} };
}

export function randomSpaceId(random: () => number = Math.random): string {
  let id = "";
  while (id.length < 8) id += random().toString(36).slice(2);
  return id.slice(0, 8);
}

export function createSpace(
  order: SidebarOrder,
  name: string,
  members: readonly string[] = [],
  before?: string,
  id: string = randomSpaceId(),
): SidebarOrder {
  const spaces = order.spaces ?? [];
  const used = new Set(spaces.map((s) => s.color));
  const color = SPACE_COLORS.find((c) => !used.has(c)) ?? SPACE_COLORS[spaces.length % SPACE_COLORS.length];
  const key = spaceKey(id);
  const projects = order.projects.filter((k) => k !== key);
  const at = before === undefined ? -1 : projects.indexOf(before);
  projects.splice(at < 0 ? 0 : at, 0, key);
  const others = spaces.map((s) => ({ ...s, members: s.members.filter((m) => !members.includes(m)) }));
  return { ...order, projects, spaces: [...others, { id, name, color, members: [...members] }] };
}

export function updateSpace(
  order: SidebarOrder,
  id: string,
  patch: { name?: string; color?: string; icon?: string | null },
): SidebarOrder {
  const spaces = (order.spaces ?? []).map((s) => {
    if (s.id !== id) return s;
    const next = { ...s };
    if (patch.name !== undefined) next.name = patch.name;
    if (patch.color !== undefined) next.color = patch.color;
    if (patch.icon === null) delete next.icon;
    else if (typeof patch.icon === "string") next.icon = patch.icon;
    return next;
  });
  return { ...order, spaces };
}

export function removeSpace(order: SidebarOrder, id: string): SidebarOrder {
  const space = order.spaces?.find((s) => s.id === id);
  if (!space) return order;
  const key = spaceKey(id);
  const projects = order.projects
    .filter((k) => !space.members.includes(k))
    .flatMap((k) => (k === key ? space.members : [k]));
  const placed = Object.fromEntries(Object.entries(order.placed ?? {}).filter(([, v]) => v !== id));
  return { ...order, projects, placed, spaces: (order.spaces ?? []).filter((s) => s.id !== id) };
}

export function place(
  order: SidebarOrder,
  key: string,
  target: string | null,
  before?: string,
  orderKeys: readonly string[] = [],
): SidebarOrder {
  const dest = target ?? "";
  const prefix = `${key}\u0000`;
  const placed = Object.fromEntries(
    Object.entries(order.placed ?? {}).filter(
      ([k, v]) => !(k.startsWith(prefix) && (orderKeys.includes(k.slice(prefix.length)) || v === dest)),
    ),
  );
  let spaces = (order.spaces ?? []).map((s) => ({ ...s, members: s.members.filter((m) => m !== key) }));
  let projects = order.projects;
  const insert = (list: string[]) => {
    const at = before === undefined ? -1 : list.indexOf(before);
    list.splice(at < 0 ? list.length : at, 0, key);
    return list;
  };
  if (target === null) projects = insert(order.projects.filter((k) => k !== key));
  else spaces = spaces.map((s) => (s.id === target ? { ...s, members: insert([...s.members]) } : s));
  return { ...order, projects, spaces, placed };
}

export function placeAgents(order: SidebarOrder, key: string, orderKeys: readonly string[], target: string) {
  const home = homeOf(order, key);
  const placed = { ...order.placed };
  for (const k of orderKeys) {
    if (target === home) delete placed[placedKey(key, k)];
    else placed[placedKey(key, k)] = target;
  }
  return { ...order, placed };
}

export function arrange(order: SidebarOrder, id: string, keys: readonly string[]): SidebarOrder {
  const spaces = (order.spaces ?? []).map((s) =>
    s.id === id ? { ...s, order: reorderSubset(s.order ?? [], keys) } : s,
  );
  return { ...order, spaces };
}

export function dismiss(order: SidebarOrder, name: string): SidebarOrder {
  return { ...order, dismissed: [...(order.dismissed ?? []), name.toLowerCase()] };
}

const LEADING_WORD = /^([A-Za-z0-9]+)[-_]/;
export const capitalise = (w: string) => w.charAt(0).toUpperCase() + w.slice(1);

export function suggestions(order: SidebarOrder, tree: readonly SidebarNode[]): GroupSuggestion[] {
  const taken = new Set([...(order.spaces ?? []).map((s) => s.name.toLowerCase()), ...(order.dismissed ?? [])]);
  const buckets = new Map<string, AgentGroup[]>();
  for (const n of tree) {
    if (n.kind !== "group") continue;
    const m = LEADING_WORD.exec(n.group.label);
    if (!m) continue;
    const word = m[1].toLowerCase();
    if (!buckets.has(word)) buckets.set(word, []);
    buckets.get(word)!.push(n.group);
  }
  return [...buckets.entries()]
    .filter(([w, gs]) => gs.length >= 2 && !taken.has(w))
    .map(([w, gs]) => ({ name: capitalise(w), keys: gs.map((g) => g.key), labels: gs.map((g) => g.label) }));
}

/** The record as loaded: every field present, of its type. */
export function normaliseOrder(value: unknown): SidebarOrder {
  const v = (value && typeof value === "object" ? value : {}) as Partial<SidebarOrder>;
  const strings = (x: unknown) => (Array.isArray(x) ? x.filter((e): e is string => typeof e === "string") : []);
  const agents: Record<string, string[]> = {};
  if (v.agents && typeof v.agents === "object") for (const [k, l] of Object.entries(v.agents)) agents[k] = strings(l);
  return {
    projects: strings(v.projects),
    agents,
    spaces: Array.isArray(v.spaces)
      ? v.spaces.filter((s): s is SidebarSpace => !!s && typeof s.id === "string" && Array.isArray(s.members))
      : [],
    placed: v.placed && typeof v.placed === "object" ? { ...v.placed } : {},
    dismissed: strings(v.dismissed),
  };
}

/**
 * Moves a group's slot to a project (`target` a space id) or to the top level
 * (""). A slot in its group's home moves the whole group; a slot of agents
 * placed away from home moves just those agents.
 */
export function moveGroupTo(
  order: SidebarOrder,
  tree: readonly SidebarNode[],
  group: AgentGroup,
  target: string,
): SidebarOrder {
  const from = group.space ?? "";
  if (from === target) return order;
  const keys = group.agents.map(orderKey);
  if (from !== homeOf(order, group.key)) return placeAgents(order, group.key, keys, target);
  let before: string | undefined;
  if (!target && from) {
    const top = topKeys(tree);
    before = top[top.indexOf(spaceKey(from)) + 1];
  }
  return place(order, group.key, target || null, before, keys);
}

/** The name a new project made from a group takes: its leading word, capitalised, else the label. */
export function projectNameFor(label: string): string {
  const m = LEADING_WORD.exec(label);
  return m ? capitalise(m[1]) : label;
}
