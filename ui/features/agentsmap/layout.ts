// Placing the map: scores and order of bands and cards, the cells of one band
// chosen by minimising a cost, and the curves between cards. All pure.
import type { Cell, Message, WorkEntry } from "./relations";

export const CARD_W = 228;
export const CARD_H = 92;
const GRID_X = 300;
const GRID_Y = 78;

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
  band: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Edge {
  a: string;
  b: string;
  weight: number;
}

/** The label of each session's latest work entry within 90 s before `time`. */
export function workingAt(work: readonly WorkEntry[], time: number): Map<string, string> {
  const best = new Map<string, WorkEntry>();
  for (const e of work) {
    if (e.at > time || time - e.at >= 90_000) continue;
    const had = best.get(e.session);
    if (!had || e.at >= had.at) best.set(e.session, e);
  }
  return new Map([...best].map(([k, e]) => [k, e.label ?? ""]));
}

/** Counts of messages and work entries in `n` equal buckets from `start` to `end`. */
export function activityHistogram(
  messages: readonly { at: number }[],
  work: readonly { at: number }[],
  start: number,
  end: number,
  n: number,
): { messages: number[]; work: number[] } {
  const span = Math.max(1, end - start);
  const fill = (items: readonly { at: number }[]) => {
    const out = new Array<number>(n).fill(0);
    for (const it of items)
      if (it.at >= start && it.at <= end) out[Math.min(n - 1, Math.floor(((it.at - start) / span) * n))]++;
    return out;
  };
  return { messages: fill(messages), work: fill(work) };
}

export function activityScores(
  messages: readonly Message[],
  work: readonly WorkEntry[],
  since: number,
): Map<string, number> {
  const out = new Map<string, number>();
  const add = (id: string, n: number) => out.set(id, (out.get(id) ?? 0) + n);
  for (const e of work) if (e.at >= since) add(e.session, 1);
  for (const m of messages)
    if (m.at >= since) {
      add(m.from, 3);
      add(m.to, 3);
    }
  return out;
}

export interface Band<A> {
  id: string;
  agents: A[];
}

export interface MapOrder {
  bands: string[];
  agents: string[];
}

// Known things keep their remembered place; new ones follow, by score.
function byMemory<T>(items: T[], id: (t: T) => string, score: (t: T) => number, memory: readonly string[]): T[] {
  const pos = new Map(memory.map((k, i) => [k, i]));
  const rank = (t: T) => pos.get(id(t)) ?? Infinity;
  return items
    .map((t, i) => ({ t, i }))
    .sort((p, q) => {
      const a = rank(p.t);
      const b = rank(q.t);
      if (a !== b) return a < b ? -1 : 1;
      return score(q.t) - score(p.t) || p.i - q.i;
    })
    .map((x) => x.t);
}

/** Bands and their agents with a score above 0, in a stable order. */
export function orderBands<A>(
  bands: readonly Band<A>[],
  key: (a: A) => string,
  score: (a: A) => number,
  previous: MapOrder | null,
): { bands: Band<A>[]; order: MapOrder } {
  const kept = bands
    .map((b) => {
      const agents = byMemory(
        b.agents.filter((a) => score(a) > 0),
        key,
        score,
        previous?.agents ?? [],
      );
      return { band: { id: b.id, agents }, total: agents.reduce((s, a) => s + score(a), 0) };
    })
    .filter((x) => x.band.agents.length > 0);
  const totals = new Map(kept.map((x) => [x.band.id, x.total]));
  const ordered = byMemory(
    kept.map((x) => x.band),
    (b) => b.id,
    (b) => totals.get(b.id) ?? 0,
    previous?.bands ?? [],
  );
  return {
    bands: ordered,
    order: { bands: ordered.map((b) => b.id), agents: ordered.flatMap((b) => b.agents.map(key)) },
  };
}

/** Undirected message counts since `since`, the smaller id first. */
export function edgeWeights(messages: readonly Message[], since: number): Edge[] {
  const out = new Map<string, Edge>();
  for (const m of messages) {
    if (m.at < since) continue;
    const [a, b] = m.from < m.to ? [m.from, m.to] : [m.to, m.from];
    const k = `${a}\n${b}`;
    const e = out.get(k);
    if (e) e.weight++;
    else out.set(k, { a, b, weight: 1 });
  }
  return [...out.values()];
}

/** The hub cell and the other cells in order of preference for a band of `n` agents. */
export function bandSlots(n: number): { hub: Cell; others: Cell[] } {
  const c = (col: number, row: number): Cell => ({ col, row });
  if (n <= 2) return { hub: c(0, 0), others: [c(1, 0)] };
  if (n === 3) return { hub: c(1, 0), others: [c(0, 0), c(2, 0)] };
  if (n <= 5) return { hub: c(1, 1), others: [c(0, 0), c(2, 0), c(0, 2), c(2, 2)] };
  let t = 3;
  while (3 * t - 1 < n - 1) t += 2;
  const hub = c(Math.floor(t / 2), 2);
  const cells: Cell[] = [];
  for (const row of [0, 2, 4])
    for (let col = 0; col < t; col++) if (col !== hub.col || row !== hub.row) cells.push(c(col, row));
  const dist = (x: Cell) => Math.abs(x.col - hub.col) + Math.abs(x.row - hub.row) / 2;
  return {
    hub,
    others: cells
      .map((x, i) => ({ x, i }))
      .sort((p, q) => dist(p.x) - dist(q.x) || p.i - q.i)
      .map((p) => p.x),
  };
}

const cross = (o: Point, a: Point, b: Point) => (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);

/** Whether a segment of `p` and a segment of `q` cross properly. */
export function polylinesCross(p: readonly Point[], q: readonly Point[]): boolean {
  for (let i = 1; i < p.length; i++)
    for (let j = 1; j < q.length; j++) {
      const [a, b, c, d] = [p[i - 1], p[i], q[j - 1], q[j]];
      if (cross(a, b, c) * cross(a, b, d) < 0 && cross(c, d, a) * cross(c, d, b) < 0) return true;
    }
  return false;
}

const centre = (b: Box): Point => ({ x: b.x + b.w / 2, y: b.y + b.h / 2 });
const clamp = (v: number, lim: number) => Math.max(-lim, Math.min(lim, v));

/** A cubic Bézier from box `A` to box `B` that avoids the cards between them. */
export function linkCurve(
  A: Box,
  B: Box,
  offset: number,
  boxes: readonly Box[],
): { path: string; at: (t: number) => Point } {
  const a = centre(A);
  const b = centre(B);
  let s: Point;
  let e: Point;
  let c1: Point;
  let c2: Point;
  const sideways = (sy: number, ey: number) => {
    const r = b.x >= a.x ? 1 : -1;
    s = { x: a.x + (r * A.w) / 2, y: sy };
    e = { x: b.x - (r * B.w) / 2, y: ey };
    const mid = (s.x + e.x) / 2;
    c1 = { x: mid, y: s.y };
    c2 = { x: mid, y: e.y };
  };
  const gap = Math.max(B.x - (A.x + A.w), A.x - (B.x + B.w));
  if (Math.abs(b.y - a.y) < A.h / 2) {
    const between = boxes.some((o) => {
      if (o === A || o === B) return false;
      const m = centre(o);
      return Math.abs(m.y - a.y) < A.h / 2 && m.x > Math.min(a.x, b.x) && m.x < Math.max(a.x, b.x);
    });
    if (between) {
      const band = boxes.filter((o) => o.band === A.band && o !== A).map(centre);
      const below = band.some((m) => m.y > a.y + A.h / 2);
      const above = band.some((m) => m.y < a.y - A.h / 2);
      const f = b.x > a.x ? 1 : -1;
      const d = below && !above ? 1 : -1;
      s = { x: a.x + f * 0.3 * A.w + offset, y: a.y + (d * A.h) / 2 };
      e = { x: b.x - f * 0.3 * B.w + offset, y: b.y + (d * B.h) / 2 };
      c1 = { x: s.x + 40 * f, y: s.y + 34 * d };
      c2 = { x: e.x - 40 * f, y: e.y + 34 * d };
    } else sideways(a.y + offset, b.y + offset);
  } else if (A.band === B.band && gap >= 24) {
    const sh = clamp((b.y - a.y) * 0.2, 0.3 * A.h);
    sideways(a.y + sh + offset, b.y - sh + offset);
  } else {
    const r = b.y > a.y ? 1 : -1;
    const dx = b.x - a.x;
    const d = clamp(0.28 * dx, 0.36 * A.w);
    s = { x: a.x + d + offset, y: a.y + (r * A.h) / 2 };
    e = { x: b.x - d + offset, y: b.y - (r * B.h) / 2 };
    const cy = s.y + (e.y - s.y) * (0.5 + clamp((dx / 900) * 0.16, 0.16) * r);
    c1 = { x: s.x, y: cy };
    c2 = { x: e.x, y: cy };
  }
  const [p0, p1, p2, p3] = [s!, c1!, c2!, e!];
  return {
    path: `M ${p0.x} ${p0.y} C ${p1.x} ${p1.y}, ${p2.x} ${p2.y}, ${p3.x} ${p3.y}`,
    at: (t) => {
      const u = 1 - t;
      const k = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
      return {
        x: k[0] * p0.x + k[1] * p1.x + k[2] * p2.x + k[3] * p3.x,
        y: k[0] * p0.y + k[1] * p1.y + k[2] * p2.y + k[3] * p3.y,
      };
    },
  };
}

const SAMPLES = Array.from({ length: 13 }, (_, i) => i / 12);

/** How bad a placement looks: curves through other cards, their length, and crossings. */
export function layoutCost(cells: ReadonlyMap<string, Cell>, edges: readonly Edge[]): number {
  const boxes = new Map<string, Box>();
  for (const [id, c] of cells) boxes.set(id, { x: c.col * GRID_X, y: c.row * GRID_Y, w: CARD_W, h: CARD_H, band: 0 });
  const all = [...boxes.values()];
  const drawn: { line: Point[]; w: number }[] = [];
  let cost = 0;
  for (const edge of edges) {
    const A = boxes.get(edge.a);
    const B = boxes.get(edge.b);
    if (!A || !B) continue;
    const curve = linkCurve(A, B, 0, all);
    const line = SAMPLES.map(curve.at);
    const w = 1 + Math.log2(edge.weight);
    for (const o of all) {
      if (o === A || o === B) continue;
      if (line.some((p) => p.x >= o.x - 6 && p.x <= o.x + o.w + 6 && p.y >= o.y - 6 && p.y <= o.y + o.h + 6))
        cost += 1000 * w;
    }
    let length = 0;
    for (let i = 1; i < line.length; i++) length += Math.hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
    cost += 0.01 * w * length;
    drawn.push({ line, w });
  }
  for (let i = 0; i < drawn.length; i++)
    for (let j = i + 1; j < drawn.length; j++)
      if (polylinesCross(drawn[i].line, drawn[j].line)) cost += 100 * Math.min(drawn[i].w, drawn[j].w);
  return cost;
}

/** One cell per agent of a band: the busiest in the hub, then swaps while they lower the cost. */
export function layoutBand(ids: readonly string[], edges: readonly Edge[]): Map<string, Cell> {
  const inBand = new Set(ids);
  const kept = edges.filter((e) => e.a !== e.b && inBand.has(e.a) && inBand.has(e.b));
  const degree = new Map<string, number>();
  for (const e of kept) {
    degree.set(e.a, (degree.get(e.a) ?? 0) + e.weight);
    degree.set(e.b, (degree.get(e.b) ?? 0) + e.weight);
  }
  const deg = (id: string) => degree.get(id) ?? 0;
  const { hub, others } = bandSlots(ids.length);
  let hubId: string | undefined;
  for (const id of ids) if (hubId === undefined || deg(id) > deg(hubId)) hubId = id;
  const rest = ids
    .filter((id) => id !== hubId)
    .map((id, i) => ({ id, i }))
    .sort((p, q) => deg(q.id) - deg(p.id) || p.i - q.i)
    .map((p) => p.id);
  const occupant: (string | undefined)[] = others.map((_, i) => rest[i]);
  const cellsNow = () => {
    const m = new Map<string, Cell>();
    if (hubId !== undefined) m.set(hubId, hub);
    occupant.forEach((id, i) => id !== undefined && m.set(id, others[i]));
    return m;
  };
  let best = layoutCost(cellsNow(), kept);
  for (let pass = 0; pass < 8; pass++) {
    let improved = false;
    for (let i = 0; i < others.length; i++)
      for (let j = i + 1; j < others.length; j++) {
        if (occupant[i] === undefined && occupant[j] === undefined) continue;
        [occupant[i], occupant[j]] = [occupant[j], occupant[i]];
        const cost = layoutCost(cellsNow(), kept);
        if (cost < best - 1e-6) {
          best = cost;
          improved = true;
        } else [occupant[i], occupant[j]] = [occupant[j], occupant[i]];
      }
    if (!improved) break;
  }
  const out = cellsNow();
  for (const id of ids) if (!out.has(id)) out.set(id, hub);
  return out;
}
