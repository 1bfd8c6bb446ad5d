// The palette's entries and their ranking.
import type { ArtifactRecord, QueueEntry, WindowInfo } from "../../shell/types";
import type { AgentRow } from "../agents";
import type { AgentGroup } from "../order";
import { HELP_TITLES, type HelpItem } from "../browserhost/helpItems";
import { keyHost, keysText } from "../shortcuts/table";
import type { PaletteTarget, View } from "./views";
import { projectName } from "../../shell/format";

export const SECTIONS = ["Windows", "Agents", "Prompts", "Artifacts", "Up next", "Actions"] as const;
export type Section = (typeof SECTIONS)[number];

export interface PaletteHit {
  key: string;
  section: Section;
  title: string;
  detail?: string;
  at?: number;
  target: PaletteTarget;
  haystack: string;
  win?: { project?: string; status?: string; here: boolean; main: boolean };
}

export function foldText(text: string): string {
  return text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();
}

function hit(h: Omit<PaletteHit, "haystack">, ...extra: (string | undefined)[]): PaletteHit {
  const haystack = foldText([h.title, h.detail, ...extra].filter((p) => p).join(" "));
  const out: PaletteHit = { ...h, haystack };
  for (const k of ["detail", "at"] as const) if (out[k] === undefined) delete out[k];
  return out;
}

export function buildHits(
  rows: readonly AgentRow[],
  artifacts: readonly ArtifactRecord[],
  queues: Readonly<Record<string, QueueEntry>>,
  groups: readonly AgentGroup[],
  keys: { primary: (k: string) => string; of: (id: string) => string } = {
    primary: (k) => `Ctrl+Shift+${k}`,
    of: (id) => keysText(id),
  },
): PaletteHit[] {
  const p = keys.primary;
  const start = "start create session";
  const out: PaletteHit[] = [
    hit(
      {
        key: "new",
        section: "Actions",
        title: "New agent",
        detail: keys.of("new-agent"),
        target: { kind: "new-agent" },
      },
      start,
    ),
  ];
  const seen = new Set<string>();
  for (const g of groups) {
    if (seen.has(g.key)) continue;
    seen.add(g.key);
    out.push(
      hit(
        {
          key: `new:${g.key}`,
          section: "Actions",
          title: `New agent in ${g.label}`,
          target: { kind: "new-agent", cwd: g.key },
        },
        start,
        projectName(g.key),
      ),
    );
  }
  const views: [View, string, string][] = [
    ["agents", "Agents map", "E"],
    ["queue", "Up next", "J"],
    ["costs", "Costs", "U"],
    ["artifacts", "Artifacts", "G"],
  ];
  for (const [view, title, k] of views)
    out.push(
      hit(
        { key: `view:${view}`, section: "Actions", title, detail: p(k), target: { kind: "view", view } },
        "go to view open",
      ),
    );
  out.push(
    hit(
      {
        key: "new-window",
        section: "Actions",
        title: "New window with a grid",
        detail: p("Alt+N"),
        target: { kind: "new-window" },
      },
      "window grid split layout ventana cuadricula",
    ),
    hit(
      {
        key: "shortcuts",
        section: "Actions",
        title: "Keyboard shortcuts",
        detail: p("/"),
        target: { kind: "shortcuts" },
      },
      "keys help",
    ),
  );
  const helpWords: Record<Exclude<HelpItem, "shortcuts">, string> = {
    welcome: "welcome tour onboarding help introduction",
    about: "about version help",
    updates: "update upgrade version help",
    "usage-stats": "usage stats telemetry anonymous privacy help",
  };
  for (const [item, words] of Object.entries(helpWords) as [HelpItem, string][])
    out.push(
      hit({ key: `help:${item}`, section: "Actions", title: HELP_TITLES[item], target: { kind: "help", item } }, words),
    );
  // Only a browser tab has a full screen of its own to ask for.
  if (keyHost() === "browser")
    out.push(
      hit(
        {
          key: "full-screen",
          section: "Actions",
          title: "Full screen (Korvane keeps the browser's keys)",
          detail: keysText("full-screen"),
          target: { kind: "full-screen" },
        },
        "fullscreen keyboard lock ctrl+w",
      ),
    );
  const names = new Map(rows.map((r) => [r.id, r.name]));
  for (const r of rows) {
    const s = r.session;
    out.push(
      hit(
        {
          key: `agent:${r.id}`,
          section: "Agents",
          title: r.name,
          detail: [r.project, s?.branch].filter((x) => x).join(" · "),
          at: s?.updatedAt,
          target: { kind: "agent", id: r.id },
        },
        r.id.slice(0, 8),
        s?.turn?.prompt,
        s?.lastTurn?.prompt,
        s?.lastReply,
      ),
    );
    for (const a of s?.activity ?? []) {
      if (a.kind !== "prompt" || !a.text?.trim()) continue;
      out.push(
        hit({
          key: `prompt:${r.id}:${a.at}`,
          section: "Prompts",
          title: a.text,
          detail: r.name,
          at: a.at,
          target: { kind: "agent", id: r.id },
        }),
      );
    }
  }
  for (const a of artifacts) {
    const owner = names.get(a.sessionId);
    out.push(
      hit({
        key: `art:${a.sessionId}:${a.id}`,
        section: "Artifacts",
        title: a.title ?? a.id,
        detail: owner !== undefined ? `${owner} · ${a.kind ?? ""}` : a.project,
        at: a.updatedAt,
        target: { kind: "artifact", sessionId: a.sessionId, artifactId: a.id },
      }),
    );
  }
  for (const [sessionId, entry] of Object.entries(queues)) {
    for (const item of entry?.queue?.items ?? []) {
      out.push(
        hit({
          key: `queue:${sessionId}:${item.id}`,
          section: "Up next",
          title: item.text,
          detail: names.get(sessionId),
          target: { kind: "view", view: "queue" },
        }),
      );
    }
  }
  return out;
}

const VIEW_WINDOW_TITLES: Record<string, string> = {
  agents: "Agents map",
  queue: "Up next",
  costs: "Costs",
  artifacts: "Artifacts",
};

export function windowHits(windows: readonly WindowInfo[], rows: readonly AgentRow[], own: string): PaletteHit[] {
  if (windows.length < 2) return [];
  const byId = new Map(rows.map((r) => [r.id, r]));
  return windows.map((w) => {
    let title: string;
    let detail: string;
    const agents = (w.sessions ?? []).map((s) => byId.get(s)).filter((r): r is AgentRow => !!r);
    const projects = [...new Set(agents.map((a) => a.project))];
    if (!w.id) [title, detail] = ["Main window", "Korvane"];
    else if (w.id.startsWith("grid-"))
      [title, detail] = agents.length
        ? projects.length === 1
          ? [projects[0], agents.map((a) => a.name).join(" · ")]
          : [agents.map((a) => a.name).join(" · "), `${agents.length} agents`]
        : ["Empty grid", "Grid window"];
    else if (w.id.startsWith("view-")) [title, detail] = [VIEW_WINDOW_TITLES[w.id.slice(5)] ?? "Window", "View"];
    else [title, detail] = [byId.get(w.id)?.name ?? w.title ?? "Window", byId.get(w.id)?.project ?? ""];
    const status = agents.some((a) => a.status === "waiting")
      ? "waiting"
      : agents.some((a) => a.status === "working")
        ? "working"
        : agents.length === 1
          ? agents[0].status
          : undefined;
    return {
      ...hit(
        { key: `window:${w.label}`, section: "Windows", title, detail, target: { kind: "window", label: w.label } },
        "window ventana",
      ),
      win: { project: projects.length === 1 ? projects[0] : undefined, status, here: w.label === own, main: !w.id },
    };
  });
}

function score(title: string, q: string, first: string): number {
  if (!q) return 0;
  const t = foldText(title);
  if (t.startsWith(q)) return 3;
  if (t.split(/[^a-z0-9]+/).some((w) => w && w.startsWith(first))) return 2;
  return t.includes(q) ? 1 : 0;
}

export function rankHits(hits: readonly PaletteHit[], query: string): PaletteHit[] {
  const q = foldText(query.trim());
  const words = q.split(/\s+/).filter((w) => w);
  const kept = hits
    .filter((h) =>
      words.length ? words.every((w) => h.haystack.includes(w)) : ["Windows", "Agents", "Actions"].includes(h.section),
    )
    .map((h, i) => ({ h, i, s: score(h.title, q, words[0] ?? "") }));
  kept.sort((a, b) => {
    const d = SECTIONS.indexOf(a.h.section) - SECTIONS.indexOf(b.h.section);
    if (d || a.h.section === "Windows") return d || a.i - b.i;
    return b.s - a.s || (b.h.at ?? 0) - (a.h.at ?? 0) || a.i - b.i;
  });
  const counts = new Map<Section, number>();
  return kept
    .filter(({ h }) => {
      if (h.section === "Windows") return true;
      const n = (counts.get(h.section) ?? 0) + 1;
      counts.set(h.section, n);
      return n <= (words.length ? 6 : h.section === "Actions" ? 3 : 9);
    })
    .map(({ h }) => h);
}
