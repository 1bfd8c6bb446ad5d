// Who talks to whom on the agents map: addresses resolved to agents, the
// relations at a moment (working for, awaiting) and the bands' geometry.

export interface MapAgent {
  id: string;
  name: string;
  project?: string;
  status: string;
  cli?: { pid?: number; name?: string } | null;
  session?: { name?: string } | null;
}

export interface Message {
  id?: string;
  from: string;
  to: string;
  at: number;
  summary?: string | null;
  text?: string;
}

export interface WorkEntry {
  session: string;
  at: number;
  label?: string;
}

/** The agent an address names, preferring one that has not ended. */
export function resolveAgent<A extends MapAgent>(address: string, agents: readonly A[]): A | null {
  const a = address.trim().replace(/^@/, "");
  if (!a) return null;
  const uds = /^uds:.*\/([^/]*)\.sock$/.exec(a);
  if (uds && /^\d+$/.test(uds[1])) return agents.find((x) => String(x.cli?.pid ?? "") === uds[1]) ?? null;
  const tests: ((x: A) => boolean)[] = [
    (x) => x.id === a,
    (x) => a.length >= 8 && x.id.startsWith(a),
    (x) => x.cli?.name === a || x.session?.name === a || x.name === a,
    (x) => x.name.toLowerCase() === a.toLowerCase(),
    (x) => x.project === a,
  ];
  for (const t of tests) {
    const hits = agents.filter(t);
    if (hits.length) return hits.find((x) => x.status !== "ended") ?? hits[0];
  }
  return null;
}

/** Messages between listed agents, with `to` resolved to an agent id; others are left out. */
export function trafficMessages(messages: readonly Message[], agents: readonly MapAgent[]): Message[] {
  const out: Message[] = [];
  for (const m of messages) {
    if (!agents.some((a) => a.id === m.from)) continue;
    const to = resolveAgent(
      m.to,
      agents.filter((a) => a.id !== m.from),
    );
    if (to && to.id !== m.from) out.push({ ...m, to: to.id });
  }
  return out;
}

/** The text with each "uds:" socket address replaced by the name of the agent it reaches. */
export function nameAddresses(text: string, agents: readonly MapAgent[]): string {
  return text.replace(/(?<!\S)uds:\S*\.sock(?!\S)/g, (a) => resolveAgent(a, agents)?.name ?? "another session");
}

export interface Relation {
  kind: "works-for" | "awaits";
  from: string;
  to: string;
  summary: string;
}

export interface Pair {
  a: string;
  b: string;
  count: number;
  last: number;
}

const RECENT_MS = 900_000;
const KEEP_WORKING_MS = 120_000;
const AWAIT_MS = 600_000;

/** The relations and message pairs at `time`. */
export function relationsAt(
  messages: readonly Message[],
  work: readonly WorkEntry[],
  agents: readonly MapAgent[],
  time: number,
): { relations: Relation[]; pairs: Pair[] } {
  const recent = messages.filter((m) => m.at <= time && time - m.at < RECENT_MS);
  const last = new Map<string, Message>();
  for (const m of recent) {
    const k = `${m.from}\n${m.to}`;
    const had = last.get(k);
    if (!had || m.at >= had.at) last.set(k, m);
  }
  const lastOf = (from: string, to: string) => last.get(`${from}\n${to}`);
  const working = new Set(agents.filter((a) => a.status === "working").map((a) => a.id));
  const relations: Relation[] = [];
  for (const w of working) {
    let m: Message | undefined;
    for (const x of last.values()) if (x.to === w && (!m || x.at > m.at)) m = x;
    if (!m) continue;
    const answer = lastOf(w, m.from);
    if (answer && answer.at > m.at) continue;
    let point = m.at;
    let kept = true;
    for (const e of work.filter((e) => e.session === w && e.at > m.at && e.at <= time).sort((a, b) => a.at - b.at)) {
      if (e.at - point > KEEP_WORKING_MS) {
        kept = false;
        break;
      }
      point = e.at;
    }
    if (kept) relations.push({ kind: "works-for", from: m.from, to: w, summary: m.summary ?? "" });
  }
  const bySender = new Map<string, Message>();
  for (const m of last.values()) {
    const had = bySender.get(m.from);
    if (!had || m.at > had.at) bySender.set(m.from, m);
  }
  for (const m of bySender.values()) {
    const back = lastOf(m.to, m.from);
    if (back && back.at > m.at) continue;
    if (working.has(m.from) || !working.has(m.to) || time - m.at > AWAIT_MS) continue;
    if (relations.some((r) => r.kind === "works-for" && r.from === m.from && r.to === m.to)) continue;
    relations.push({ kind: "awaits", from: m.from, to: m.to, summary: m.summary ?? "" });
  }
  const pairs = new Map<string, Pair>();
  for (const m of recent) {
    const [a, b] = m.from < m.to ? [m.from, m.to] : [m.to, m.from];
    const p = pairs.get(`${a}\n${b}`) ?? { a, b, count: 0, last: 0 };
    pairs.set(`${a}\n${b}`, { ...p, count: p.count + 1, last: Math.max(p.last, m.at) });
  }
  return { relations, pairs: [...pairs.values()] };
}

export interface Cell {
  col: number;
  row: number;
}

export interface BandBox {
  top: number;
  height: number;
  cards: { left: number; top: number }[];
}

/** Where each band and each card of it sits for a map `width` wide. */
export function bandGeometry(bands: readonly (readonly Cell[])[], width: number): { bands: BandBox[]; height: number } {
  let top = 0;
  const out: BandBox[] = [];
  for (const cells of bands) {
    const columns = Math.max(0, ...cells.map((c) => c.col)) + 1;
    const height = 144 + Math.max(0, ...cells.map((c) => c.row)) * 78;
    const free = Math.max(0, width - 136 - 228 - 32);
    const spacing = columns > 1 ? Math.max(276, Math.min(free / (columns - 1), 400)) : 0;
    const inset = columns >= 3 ? Math.max(0, (free - spacing * (columns - 1)) / 2) : 0;
    out.push({
      top,
      height,
      cards: cells.map((c) => ({ left: 148 + inset + c.col * spacing, top: 26 + c.row * 78 })),
    });
    top += height + 12;
  }
  return { bands: out, height: out.length ? top - 12 : 0 };
}
