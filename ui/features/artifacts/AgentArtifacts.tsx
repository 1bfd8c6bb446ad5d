import { ChevronDown, ChevronUp } from "lucide-react";
import { useContext, useEffect, useLayoutEffect, useRef, useState } from "react";
import { classNames } from "../../shell/format";
import { ArtifactViewer, KindIcon } from "./ArtifactViewer";
import { artifactKey, byNewest, latestVersion, versionLine, type Artifact } from "./model";
import { ArtifactFocusContext, ArtifactSeenContext } from "./seen";

// Lower case without accents, so "resume" finds "Résumé".
const foldText = (text: string) =>
  text
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();

interface Props {
  artifacts: readonly Artifact[];
  now: number;
  focusKey?: string | null;
  focusVersion?: number;
  focusAt?: number;
  isUnseen?: (a: Artifact) => boolean;
  markSeen?: (a: Artifact) => void;
  onError?: (text: string) => void;
}

export function ArtifactListItem(p: { artifact: Artifact; now: number; unseen: boolean; twoLines?: boolean }) {
  const v = latestVersion(p.artifact);
  return (
    <span className="flex min-w-0 items-start gap-2">
      <span className="mt-0.5 text-ink-3">
        <KindIcon kind={p.artifact.kind} />
      </span>
      <span className="min-w-0 flex-1">
        <span className={classNames("block text-ink", p.twoLines ? "line-clamp-2" : "truncate")}>
          {p.artifact.title ?? p.artifact.id}
        </span>
        <span className="text-xs text-ink-3">{versionLine(v, p.now)}</span>
      </span>
      {p.unseen && <span className="mt-1.5 size-1.5 shrink-0 rounded-full bg-brand-500" data-unseen />}
    </span>
  );
}

/** The compact bar of a narrow pane: newer, the current title with a searchable menu, position, older. */
export function ArtifactPicker(p: {
  list: readonly Artifact[];
  current: Artifact;
  now: number;
  isUnseen: (a: Artifact) => boolean;
  onPick: (a: Artifact) => void;
}) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const bar = useRef<HTMLDivElement>(null);
  const index = p.list.indexOf(p.current);
  const unseen = p.list.filter(p.isUnseen).length;
  const move = (d: number) => {
    const next = p.list[index + d];
    if (next) p.onPick(next);
  };
  useEffect(() => {
    if (!open) return;
    const down = (e: PointerEvent) => {
      if (bar.current && !bar.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", down, true);
    return () => document.removeEventListener("pointerdown", down, true);
  }, [open]);
  const words = foldText(query).split(/\s+/).filter(Boolean);
  const matches = p.list.filter((a) => {
    const t = foldText(a.title ?? a.id);
    return words.every((w) => t.includes(w));
  });
  return (
    <div
      ref={bar}
      className="relative mb-2 flex items-center gap-1 text-sm"
      tabIndex={-1}
      onKeyDown={(e) => {
        if (e.key === "Escape") setOpen(false);
        else if (!open && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
          e.preventDefault();
          move(e.key === "ArrowUp" ? -1 : 1);
        }
      }}
      data-picker
    >
      <button
        type="button"
        title="Newer artifact"
        aria-label="Newer artifact"
        disabled={index <= 0}
        onClick={() => move(-1)}
        className="disabled:opacity-40"
      >
        <ChevronUp size={16} />
      </button>
      <button
        type="button"
        className="flex min-w-0 flex-1 items-center gap-1.5 rounded-md border border-line px-2 py-1 text-left"
        onClick={() => {
          setQuery("");
          setOpen(!open);
        }}
      >
        <KindIcon kind={p.current.kind} />
        <span className="min-w-0 flex-1 truncate">{p.current.title ?? p.current.id}</span>
        {unseen > 0 && <span className="size-1.5 rounded-full bg-brand-500" title={`${unseen} new`} />}
      </button>
      <span className="text-xs text-ink-3 tabular-nums">
        {index + 1}/{p.list.length}
      </span>
      <button
        type="button"
        title="Older artifact"
        aria-label="Older artifact"
        disabled={index >= p.list.length - 1}
        onClick={() => move(1)}
        className="disabled:opacity-40"
      >
        <ChevronDown size={16} />
      </button>
      {open && (
        <div
          className="absolute top-full right-0 left-0 z-20 mt-1 max-h-80 overflow-y-auto rounded-md border border-line bg-panel p-1 shadow-lg"
          role="menu"
        >
          <input
            autoFocus
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            placeholder={`Search ${p.list.length} artifacts…`}
            className="mb-1 w-full rounded border border-line bg-transparent px-2 py-1 text-sm"
          />
          {matches.length === 0 ? (
            <p className="px-2 py-1 text-xs text-ink-3">Nothing matches.</p>
          ) : (
            matches.map((a) => (
              <button
                key={artifactKey(a)}
                type="button"
                role="menuitem"
                className={classNames(
                  "w-full rounded px-2 py-1 text-left hover:bg-black/5 dark:hover:bg-white/10",
                  a === p.current && "bg-canvas",
                )}
                onClick={() => {
                  p.onPick(a);
                  setOpen(false);
                }}
              >
                <ArtifactListItem artifact={a} now={p.now} unseen={p.isUnseen(a)} twoLines />
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}

/** An agent's Artifacts tab: a list beside the viewer, or the picker above it in a narrow pane. */
export function AgentArtifacts(props: Props) {
  // Without a focus of its own, the tab takes the window's latest request for its agent.
  const asked = useContext(ArtifactFocusContext);
  const mine = asked && asked.sessionId === props.artifacts[0]?.sessionId ? asked : null;
  const p: Props =
    props.focusKey === undefined && mine
      ? { ...props, focusKey: mine.key, focusAt: mine.at, focusVersion: mine.version }
      : props;
  const list = byNewest(p.artifacts);
  const [key, setKey] = useState<string | null>(p.focusKey ?? null);
  const [focus, setFocus] = useState({ key: p.focusKey, at: p.focusAt });
  if (p.focusKey && (p.focusKey !== focus.key || p.focusAt !== focus.at)) {
    setFocus({ key: p.focusKey, at: p.focusAt });
    setKey(p.focusKey);
  }
  const current = list.find((a) => artifactKey(a) === key) ?? list[0];
  const box = useRef<HTMLDivElement>(null);
  const [wide, setWide] = useState(true);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const ro = new ResizeObserver(() => setWide(el.clientWidth >= 700));
    ro.observe(el);
    setWide(el.clientWidth >= 700);
    return () => ro.disconnect();
  }, [!!current]); // eslint-disable-line react-hooks/exhaustive-deps
  const seen = useContext(ArtifactSeenContext);
  const markSeen = p.markSeen ?? seen?.markSeen;
  const currentKey = current ? artifactKey(current) : null;
  const currentN = current ? latestVersion(current)?.n : undefined;
  useEffect(() => {
    if (current) markSeen?.(current);
  }, [currentKey, currentN]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!current)
    return (
      <div className="text-center text-sm text-ink-3">
        <p className="font-medium text-ink-2">No artifacts yet</p>
        <p>
          Reports, plans, diagrams, images and pages this agent publishes with the Korvane <code>show</code> tool appear
          here.
        </p>
      </div>
    );
  const unseen = p.isUnseen ?? seen?.isUnseen ?? (() => false);
  const focused = currentKey === p.focusKey;
  const viewer = (
    <ArtifactViewer
      artifact={current}
      version={focused ? p.focusVersion : undefined}
      requestAt={focused ? p.focusAt : undefined}
      now={p.now}
      onError={p.onError ?? (() => {})}
      hideTitle={!wide}
    />
  );
  return (
    <div ref={box} className="flex h-full min-h-0 w-full place-self-stretch text-left" data-view="artifacts">
      {wide ? (
        <>
          <ul className="w-56 shrink-0 overflow-y-auto border-r border-line pr-1 text-sm" data-artifact-list>
            {list.map((a) => (
              <li key={artifactKey(a)}>
                <button
                  type="button"
                  className={classNames("w-full rounded px-2 py-1.5 text-left", a === current && "bg-canvas")}
                  onClick={() => setKey(artifactKey(a))}
                >
                  <ArtifactListItem artifact={a} now={p.now} unseen={unseen(a)} />
                </button>
              </li>
            ))}
          </ul>
          <div className="min-w-0 flex-1 pl-3">{viewer}</div>
        </>
      ) : (
        <div className="flex min-w-0 flex-1 flex-col">
          <ArtifactPicker
            list={list}
            current={current}
            now={p.now}
            isUnseen={unseen}
            onPick={(a) => setKey(artifactKey(a))}
          />
          <div className="min-h-0 flex-1">{viewer}</div>
        </div>
      )}
    </div>
  );
}
