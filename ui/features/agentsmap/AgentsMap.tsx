// The agents map: who is doing what, by band, with the messages between agents,
// who works for whom, who awaits a reply, and a timeline that can replay it.
import { Info, Network, Pause, Play } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { classNames, contextPercent, contextTone, formatAge, formatCost, seriesColor } from "../../shell/format";
import type { QueueEntry } from "../../shell/types";
import type { AgentRow } from "../agents";
import type { SidebarNode } from "../order";
import { StatusIcon } from "../parts";
import { UnderwayPill } from "../underway";
import {
  activityHistogram,
  activityScores,
  CARD_H,
  CARD_W,
  edgeWeights,
  layoutBand,
  linkCurve,
  orderBands,
  workingAt,
  type Band,
  type Box,
  type MapOrder,
} from "./layout";
import { bandGeometry, nameAddresses, relationsAt, type Cell } from "./relations";
import { queuedWaits, useAgentTraffic } from "./traffic";

const VIOLET = "#8b5cf6";
const BEAM_MS = 7000;
const HOUR = 3_600_000;

interface Replay {
  at: number;
  speed: number;
  playing: boolean;
}

interface Props {
  tree: readonly SidebarNode[];
  agents: readonly AgentRow[];
  queues: Readonly<Record<string, QueueEntry>>;
  onJump: (id: string) => void;
}

interface MapBandInfo extends Band<AgentRow> {
  label: string;
  color: string;
  space: boolean;
}

const beamId = (m: { id?: string; from: string; to: string; at: number }) => m.id ?? `${m.from}>${m.to}@${m.at}`;
const short = (a: AgentRow | undefined, id: string) => a?.name || id.slice(0, 8);

function sessionOf(a: AgentRow): Record<string, unknown> & NonNullable<AgentRow["session"]> {
  return (a.session ?? {}) as Record<string, unknown> & NonNullable<AgentRow["session"]>;
}

function liveLabel(a: AgentRow, agents: readonly AgentRow[]): string {
  const s = sessionOf(a);
  const progress = (s.turn as { progress?: { step?: string }[] } | undefined)?.progress;
  const step = progress?.[progress.length - 1]?.step;
  if (step) return step;
  const summary = (s.lastTool as { summary?: string } | undefined)?.summary;
  return summary ? nameAddresses(summary, agents) : "";
}

export function AgentsMap(p: Props) {
  const traffic = useAgentTraffic(p.agents);
  const [hours, setHours] = useState(3);
  const [replay, setReplay] = useState<Replay | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [hover, setHover] = useState<string | null>(null);
  const [width, setWidth] = useState(1000);
  const wrap = useRef<HTMLDivElement>(null);
  const firstSeen = useRef(new Map<string, number>());
  const primed = useRef(false);
  const lastOrder = useRef<{ hours: number; order: MapOrder } | null>(null);
  const cellCache = useRef(new Map<string, { key: string; cells: Map<string, Cell> }>());

  // The clock: every second, every 100 ms while replaying; the replay catches up with now.
  const playing = !!replay?.playing;
  useEffect(() => {
    let last = Date.now();
    const t = setInterval(
      () => {
        if (document.visibilityState === "hidden") return;
        const n = Date.now();
        const dt = n - last;
        last = n;
        setNow(n);
        setReplay((r) => {
          if (!r?.playing) return r;
          const at = r.at + dt * r.speed;
          return at >= n ? null : { ...r, at };
        });
      },
      playing ? 100 : 1000,
    );
    return () => clearInterval(t);
  }, [playing]);

  useLayoutEffect(() => {
    const el = wrap.current;
    if (!el) return;
    // The canvas fills the container inside its padding.
    const ro = new ResizeObserver(() => setWidth(el.clientWidth ? el.clientWidth - 16 : 1000));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // Messages present in the first traffic count as seen long ago and never beam.
  if (traffic.received) {
    const first = !primed.current;
    primed.current = true;
    for (const m of traffic.messages) {
      const id = beamId(m);
      if (!firstSeen.current.has(id)) firstSeen.current.set(id, first ? 0 : Date.now());
    }
  }

  const viewed = replay?.at ?? now;
  const start = now - hours * HOUR;
  const byId = useMemo(() => new Map(p.agents.map((a) => [a.id, a])), [p.agents]);

  const working = useMemo(() => {
    if (replay) return workingAt(traffic.work, replay.at);
    return new Map(p.agents.filter((a) => a.status === "working").map((a) => [a.id, liveLabel(a, p.agents)]));
  }, [replay, traffic.work, p.agents]);

  const relTime = replay ? replay.at : Math.floor(now / 3000) * 3000;
  const { relations, pairs } = useMemo(
    () =>
      relationsAt(
        traffic.messages,
        traffic.work,
        p.agents.map((a) => ({
          ...a,
          status: working.has(a.id) ? "working" : a.status === "working" ? "idle" : a.status,
        })),
        relTime,
      ),
    [traffic.messages, traffic.work, p.agents, working, relTime],
  );

  const since = Math.floor(start / 60_000) * 60_000;
  const scores = useMemo(() => {
    const s = activityScores(traffic.messages, traffic.work, since);
    // An agent that is starting is about to act: it shows as a working or waiting one does.
    for (const a of p.agents)
      if (a.status === "working" || a.status === "waiting" || a.status === "starting")
        s.set(a.id, (s.get(a.id) ?? 0) + 1);
    return s;
  }, [traffic.messages, traffic.work, since, p.agents]);

  const bands: MapBandInfo[] = useMemo(
    () =>
      p.tree.map((n) =>
        n.kind === "space"
          ? {
              id: `s:${n.space.id}`,
              label: n.space.name,
              color: n.space.color,
              space: true,
              agents: n.groups.flatMap((g) => g.agents),
            }
          : {
              id: n.group.slot || n.group.key,
              label: n.group.label,
              color: seriesColor(n.group.label),
              space: false,
              agents: n.group.agents,
            },
      ),
    [p.tree],
  );
  const info = new Map(bands.map((b) => [b.id, b]));
  const previous = lastOrder.current?.hours === hours ? lastOrder.current.order : null;
  const ordered = orderBands(
    bands,
    (a) => a.id,
    (a) => scores.get(a.id) ?? 0,
    previous,
  );
  const anyTraffic = traffic.messages.length > 0 || traffic.work.length > 0;
  if (anyTraffic) lastOrder.current = { hours, order: ordered.order };
  const shownIds = new Set(ordered.bands.flatMap((b) => b.agents.map((a) => a.id)));
  const hidden = p.agents.filter((a) => a.status !== "ended" && !shownIds.has(a.id)).length;

  const edges = useMemo(() => edgeWeights(traffic.messages, start), [traffic.messages, start]);
  const cells = ordered.bands.map((b) => {
    const ids = b.agents.map((a) => a.id);
    const key = `${hours}|${ids.join(",")}`;
    const cached = cellCache.current.get(b.id);
    if (cached?.key === key) return cached.cells;
    const made = layoutBand(ids, edges);
    if (anyTraffic) cellCache.current.set(b.id, { key, cells: made });
    return made;
  });
  const geo = bandGeometry(
    ordered.bands.map((b, i) => b.agents.map((a) => cells[i].get(a.id)!)),
    width,
  );
  const boxes = new Map<string, Box>();
  ordered.bands.forEach((b, i) =>
    b.agents.forEach((a, j) => {
      const c = geo.bands[i].cards[j];
      boxes.set(a.id, { x: c.left, y: geo.bands[i].top + c.top, w: CARD_W, h: CARD_H, band: i });
    }),
  );
  const all = [...boxes.values()];
  const curve = (from: string, to: string, offset: number) => {
    const A = boxes.get(from);
    const B = boxes.get(to);
    return A && B ? linkCurve(A, B, offset, all) : null;
  };
  const dir = (a: string, b: string) => (a < b ? 5 : -5);

  const waits = queuedWaits(p.queues, [...shownIds].map((id) => byId.get(id)!).filter(Boolean));
  const related = useMemo(() => {
    if (!hover) return null;
    const set = new Set([hover]);
    for (const r of relations) if (r.from === hover || r.to === hover) set.add(r.from).add(r.to);
    for (const q of pairs) if (q.a === hover || q.b === hover) set.add(q.a).add(q.b);
    return set;
  }, [hover, relations, pairs]);
  const touches = (a: string, b: string) => !hover || a === hover || b === hover;

  const beams = traffic.messages
    .filter((m) => {
      if (replay) return m.at <= viewed && viewed - m.at < BEAM_MS * Math.max(replay.speed, 1);
      const seen = firstSeen.current.get(beamId(m)) ?? 0;
      return now - seen < BEAM_MS;
    })
    .slice(-3);
  const placed: { x: number; y: number }[] = [];
  const beamLabels = beams.flatMap((m) => {
    const c = curve(m.from, m.to, dir(m.from, m.to));
    if (!c) return [];
    const mid = c.at(0.5);
    let y = mid.y;
    for (const step of [28, -28, 56, -56, 84, -84]) {
      if (!placed.some((q) => Math.abs(q.x - mid.x) < 200 && Math.abs(q.y - y) < 26)) break;
      y = mid.y + step;
    }
    placed.push({ x: mid.x, y });
    return [{ m, c, x: mid.x, y, text: m.summary || (m.text ?? "").slice(0, 60) }];
  });

  const workingCount = working.size;
  const shownCount = shownIds.size;
  const canvasWidth = Math.max(width, ...all.map((b) => b.x + b.w + 16));
  const nameOf = (id: string) => short(byId.get(id), id);

  return (
    <div className="flex h-full min-h-0 flex-col bg-panel text-ink" data-view="agents">
      <header className="flex items-center gap-2 px-5 pt-4 pb-2" data-drag-region>
        <Network size={16} />
        <h1 className="font-semibold">Agents</h1>
        <span
          className="text-ink-3"
          title="Who is doing what, as it happens: the agents active in the timeline's period, by project, and the messages between them. “Working for” and “awaiting” are deduced from who wrote to whom and who has answered. Hover an agent to see only its lines; click it to open it."
        >
          <Info size={13} />
        </span>
        <span className="text-sm text-ink-3" data-map-count>
          {shownCount} active in the last {hours} h · {workingCount} working now
          {hidden > 0 && ` · ${hidden} quiet, hidden`}
        </span>
        <span className="ml-auto">
          <UnderwayPill />
        </span>
      </header>
      <div className="flex flex-wrap gap-4 px-5 pb-2 text-xs text-ink-3">
        <MapLegendItem color="var(--color-brand-500)" label="Working for" />
        <MapLegendItem color={VIOLET} dash="2 4" label="Awaiting reply" />
        <MapLegendItem color="var(--color-line-strong, #888)" label="Spoke in the last 15 min" />
        {waits.length > 0 && <MapLegendItem color={VIOLET} dash="0.5 5" label="Queued until it finishes" />}
      </div>
      <div ref={wrap} className="min-h-0 flex-1 overflow-auto px-2">
        {ordered.bands.length === 0 ? (
          <div className="grid h-full place-items-center text-center text-sm text-ink-3">
            <div>
              <Network size={28} className="mx-auto mb-2" />
              <p className="font-medium text-ink-2">
                {anyTraffic ? `Nothing in the last ${hours} h` : "Reading what the agents did…"}
              </p>
              <p>Agents show up here, by project, as soon as they do something.</p>
            </div>
          </div>
        ) : (
          <div
            className="relative"
            style={{ height: geo.height, width: canvasWidth }}
            onMouseLeave={() => setHover(null)}
            data-map
          >
            {ordered.bands.map((b, i) => (
              <MapBand
                key={b.id}
                band={info.get(b.id)!}
                count={b.agents.length}
                top={geo.bands[i].top}
                height={geo.bands[i].height}
              />
            ))}
            <svg className="pointer-events-none absolute inset-0" width={canvasWidth} height={geo.height}>
              <defs>
                <Marker id="tessel-works" color="var(--color-brand-500)" />
                <Marker id="tessel-awaits" color={VIOLET} />
                <filter id="tessel-blur">
                  <feGaussianBlur stdDeviation="3" />
                </filter>
              </defs>
              {pairs.map((q) => {
                const c = curve(q.a, q.b, 0);
                if (!c) return null;
                const o = touches(q.a, q.b) ? 0.12 + 0.3 * Math.max(0, 1 - (viewed - q.last) / 900_000) : 0.05;
                return (
                  <path
                    key={`p${q.a}${q.b}`}
                    d={c.path}
                    fill="none"
                    stroke="var(--color-ink-3)"
                    strokeWidth={1}
                    opacity={o}
                    data-edge="pair"
                  />
                );
              })}
              {waits.map((w) => {
                const c = curve(w.from, w.to, 10);
                if (!c) return null;
                return (
                  <path
                    key={w.id}
                    d={c.path}
                    fill="none"
                    stroke={VIOLET}
                    strokeWidth={1.5}
                    strokeDasharray="0.5 5"
                    strokeLinecap="round"
                    markerEnd="url(#tessel-awaits)"
                    opacity={touches(w.from, w.to) ? 0.85 : 0.08}
                    data-edge="queued"
                  />
                );
              })}
              {relations.map((r) => {
                const awaits = r.kind === "awaits";
                const c = awaits ? curve(r.from, r.to, dir(r.from, r.to)) : curve(r.from, r.to, dir(r.from, r.to));
                if (!c) return null;
                const on = touches(r.from, r.to);
                return (
                  <path
                    key={`${r.kind}${r.from}${r.to}`}
                    d={c.path}
                    fill="none"
                    className="pointer-events-auto"
                    stroke={awaits ? VIOLET : "var(--color-brand-500)"}
                    strokeWidth={1.6}
                    strokeDasharray={awaits ? "2 6" : undefined}
                    strokeLinecap="round"
                    strokeOpacity={awaits ? 1 : 0.6}
                    opacity={on ? 1 : 0.08}
                    markerEnd={`url(#${awaits ? "tessel-awaits" : "tessel-works"})`}
                    data-edge={r.kind}
                  >
                    <title>
                      {awaits
                        ? `${nameOf(r.from)} awaits ${nameOf(r.to)}: ${r.summary}`
                        : `${nameOf(r.to)} works for ${nameOf(r.from)}: ${r.summary}`}
                    </title>
                  </path>
                );
              })}
              {beamLabels.map(({ m, c }) => (
                <g key={`b${m.id ?? m.at}`} data-beam>
                  <path
                    d={c.path}
                    pathLength={100}
                    className="tessel-beam"
                    fill="none"
                    stroke="#5ee1ff"
                    strokeWidth={6}
                    opacity={0.55}
                    filter="url(#tessel-blur)"
                  />
                  <path
                    d={c.path}
                    pathLength={100}
                    className="tessel-beam"
                    fill="none"
                    stroke="#d6f6ff"
                    strokeWidth={2}
                    strokeLinecap="round"
                  />
                </g>
              ))}
            </svg>
            {beamLabels.map(({ m, x, y, text }) => (
              <span
                key={`l${m.id ?? m.at}`}
                className="pointer-events-none absolute max-w-[300px] -translate-x-1/2 -translate-y-1/2 truncate rounded-full bg-black/80 px-2 py-0.5 text-[11px] text-white"
                style={{ left: x, top: y }}
              >
                {text}
              </span>
            ))}
            {ordered.bands.flatMap((b) =>
              b.agents.map((a) => {
                const box = boxes.get(a.id)!;
                return (
                  <AgentMapCard
                    key={a.id}
                    agent={a}
                    box={box}
                    live={!replay}
                    working={working.has(a.id)}
                    label={working.get(a.id) ?? ""}
                    dimmed={!!related && !related.has(a.id)}
                    onHover={() => setHover(a.id)}
                    onOpen={() => p.onJump(a.id)}
                  />
                );
              }),
            )}
          </div>
        )}
      </div>
      <MapTimeline
        messages={traffic.messages}
        work={traffic.work}
        start={start}
        now={now}
        viewed={viewed}
        hours={hours}
        replay={replay}
        setReplay={setReplay}
        setHours={setHours}
      />
    </div>
  );
}

function Marker({ id, color }: { id: string; color: string }) {
  return (
    <marker id={id} viewBox="0 0 10 10" refX={8} refY={5} markerWidth={6} markerHeight={6} orient="auto-start-reverse">
      <path d="M 1 1 L 9 5 L 1 9" fill="none" stroke={color} strokeWidth={2} />
    </marker>
  );
}

export function MapLegendItem({ color, dash, label }: { color: string; dash?: string; label: string }) {
  return (
    <span className="flex items-center gap-1.5">
      <svg width={22} height={6}>
        <line
          x1={2}
          y1={3}
          x2={20}
          y2={3}
          stroke={color}
          strokeWidth={2}
          strokeLinecap="round"
          strokeDasharray={dash}
        />
      </svg>
      {label}
    </span>
  );
}

function MapBand({ band, count, top, height }: { band: MapBandInfo; count: number; top: number; height: number }) {
  return (
    <div
      className="absolute inset-x-0 flex items-center rounded-xl"
      style={{
        top,
        height,
        background: `linear-gradient(color-mix(in srgb, ${band.color} 10%, transparent), color-mix(in srgb, ${band.color} 4%, transparent))`,
        boxShadow: `inset 0 0 0 1px color-mix(in srgb, ${band.color} 24%, transparent)`,
      }}
      data-band={band.id}
    >
      <div className="ml-4 flex w-28 items-center gap-1.5 text-xs">
        <span className="size-2 shrink-0 rounded-full" style={{ background: band.color }} />
        <span className="min-w-0 truncate font-medium text-ink-2">{band.label}</span>
        <span className="text-ink-3">{count}</span>
      </div>
    </div>
  );
}

function AgentMapCard(p: {
  agent: AgentRow;
  box: Box;
  live: boolean;
  working: boolean;
  label: string;
  dimmed: boolean;
  onHover: () => void;
  onOpen: () => void;
}) {
  const a = p.agent;
  const s = sessionOf(a);
  const waiting = p.live && a.status === "waiting";
  const status = waiting ? "waiting" : !p.live ? (p.working ? "working" : "idle") : a.status;
  const ctx = contextPercent(s.context);
  const subs = p.live
    ? (
        (s.subagents as { id: string; status?: string; type?: string; description?: string }[] | undefined) ?? []
      ).filter((x) => x.status === "running")
    : [];
  const second = waiting
    ? ((s.waiting as { detail?: string } | undefined)?.detail ?? "Waiting for you")
    : status === "working"
      ? (p.label || "Working").replace(/^mcp__.*__/, "")
      : status === "ended"
        ? "ended"
        : status === "starting"
          ? "starting"
          : "idle";
  return (
    <div
      className="absolute"
      style={{ left: p.box.x, top: p.box.y, width: p.box.w, opacity: p.dimmed ? 0.35 : undefined }}
      data-card={a.id}
    >
      <button
        type="button"
        onMouseEnter={p.onHover}
        onClick={p.onOpen}
        className={classNames(
          "flex w-full flex-col gap-1 rounded-lg border bg-canvas px-2.5 py-2 text-left text-xs shadow-sm",
          waiting
            ? "border-amber-500 ring-2 ring-amber-500/30"
            : status === "working"
              ? "border-brand-500 shadow-[0_0_12px] shadow-brand-500/40"
              : "border-line-strong",
          a.status === "ended" && !p.working && "opacity-70 dark:opacity-55",
        )}
        style={{ height: CARD_H }}
      >
        <span className="flex w-full items-center gap-1.5">
          <StatusIcon status={status as AgentRow["status"]} />
          <span className="min-w-0 flex-1 truncate font-medium text-ink">{a.name}</span>
          <span className={waiting ? "text-amber-700 dark:text-amber-300" : "text-ink-3"}>
            {waiting ? "needs you" : formatCost(s.costUsd as number | undefined)}
          </span>
        </span>
        <span className="w-full truncate text-ink-2">{second}</span>
        <span className="flex w-full items-center gap-1.5 text-ink-3">
          <span className="min-w-0 truncate font-mono" style={s.branch ? { color: undefined } : undefined}>
            {s.branch ?? "—"}
          </span>
          {!!s.worktree && <span className="rounded bg-panel px-1">worktree</span>}
          {ctx !== undefined && (
            <span className="ml-auto flex items-center gap-1">
              <span className="h-1 w-8 overflow-hidden rounded bg-line">
                <span className={classNames("block h-full", contextTone(ctx))} style={{ width: `${ctx}%` }} />
              </span>
              {Math.round(ctx)}%
            </span>
          )}
        </span>
      </button>
      {subs.length > 0 && (
        <div className="mt-1 flex gap-1 text-[11px] text-ink-3">
          {subs.slice(0, 2).map((x) => (
            <span
              key={x.id}
              className="flex max-w-[100px] items-center gap-1 truncate rounded-full bg-canvas px-1.5"
              title={`${x.type ?? "Subagent"}${x.description ? ` · ${x.description}` : ""}`}
            >
              <span className="size-1.5 animate-pulse rounded-full bg-brand-500" />
              {x.description || x.type || "subagent"}
            </span>
          ))}
          {subs.length > 2 && <span>+{subs.length - 2}</span>}
        </div>
      )}
    </div>
  );
}

function MapTimeline(p: {
  messages: readonly { at: number }[];
  work: readonly { at: number }[];
  start: number;
  now: number;
  viewed: number;
  hours: number;
  replay: Replay | null;
  setReplay: (r: Replay | null | ((r: Replay | null) => Replay | null)) => void;
  setHours: (h: number) => void;
}) {
  const minute = Math.floor(p.start / 60_000);
  const hist = useMemo(
    () => activityHistogram(p.messages, p.work, p.start, p.now, 120),
    // recomputed when the traffic changes or the period start passes a minute
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [p.messages, p.work, minute, p.hours],
  );
  const maxM = Math.max(1, ...hist.messages);
  const maxW = Math.max(1, ...hist.work);
  const period = p.hours * HOUR;
  const seek = (e: React.PointerEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    const share = Math.max(0, Math.min(1, (e.clientX - r.left) / (r.width || 1)));
    const at = p.start + share * period;
    p.setReplay((old) => ({ at, speed: old?.speed ?? 30, playing: old?.playing ?? false }));
  };
  const clock = (t: number) => {
    const d = new Date(t);
    return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
  };
  const head = Math.max(0, Math.min(1, (p.viewed - p.start) / period));
  return (
    <div className="flex items-center gap-3 border-t border-line px-4 py-2 text-xs text-ink-3" data-timeline>
      <button
        type="button"
        title={p.replay?.playing ? "Pause" : "Play from here"}
        aria-label={p.replay?.playing ? "Pause" : "Play from here"}
        onClick={() =>
          p.setReplay((r) => (r ? { ...r, playing: !r.playing } : { at: p.start, speed: 30, playing: true }))
        }
      >
        {p.replay?.playing ? <Pause size={14} /> : <Play size={14} />}
      </button>
      <div
        className="relative h-8 min-w-0 flex-1 cursor-pointer"
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture?.(e.pointerId);
          seek(e);
        }}
        onPointerMove={(e) => e.buttons & 1 && seek(e)}
        data-strip
      >
        <div className="absolute inset-0 flex items-end gap-px">
          {hist.work.map((w, i) => (
            <div key={i} className="relative h-full flex-1">
              <span className="absolute bottom-0 w-full bg-line-strong" style={{ height: `${(w / maxW) * 100}%` }} />
              <span
                className="absolute bottom-0 w-full bg-brand-500"
                style={{ height: `${(hist.messages[i] / maxM) * 100}%` }}
              />
            </div>
          ))}
        </div>
        <span className="absolute top-0 bottom-0 w-0.5 bg-ink" style={{ left: `${head * 100}%` }} />
      </div>
      <div role="radiogroup" aria-label="Replay speed" className="flex gap-1">
        {[10, 30, 90].map((s) => (
          <button
            key={s}
            type="button"
            role="radio"
            aria-checked={p.replay?.speed === s}
            className={classNames("rounded px-1", p.replay?.speed === s && "bg-canvas text-ink")}
            onClick={() => p.setReplay((r) => ({ at: r?.at ?? p.start, speed: s, playing: true }))}
          >
            {s}×
          </button>
        ))}
      </div>
      <div role="radiogroup" aria-label="Period" className="flex gap-1">
        {[1, 3, 8].map((h) => (
          <button
            key={h}
            type="button"
            role="radio"
            aria-checked={p.hours === h}
            className={classNames("rounded px-1", p.hours === h && "bg-canvas text-ink")}
            onClick={() => p.setHours(h)}
          >
            {h} h
          </button>
        ))}
      </div>
      <span className="w-12 text-right tabular-nums">
        {p.replay ? `-${formatAge(p.viewed, p.now)}` : clock(p.viewed)}
      </span>
      <button
        type="button"
        title={p.replay ? "Back to what is happening now" : "Showing what is happening now"}
        className={classNames(
          "flex items-center gap-1 rounded px-1.5 font-semibold",
          !p.replay && "text-red-700 dark:text-red-400",
        )}
        onClick={() => p.setReplay(null)}
      >
        <span className={classNames("size-1.5 rounded-full bg-red-500", !p.replay && "animate-pulse")} />
        LIVE
      </button>
    </div>
  );
}
