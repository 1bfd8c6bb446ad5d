// The Artifacts view: every agent's artifacts as a filterable grid of cards; the
// open one in a viewer beside a narrowed grid.
import { Shapes } from "lucide-react";
import { useState } from "react";
import { classNames, seriesColor } from "../../shell/format";
import { UnderwayPill } from "../underway";
import { ArtifactViewer, KindIcon } from "./ArtifactViewer";
import { artifactKey, byNewest, latestVersion, versionLine, versionUrl, type Artifact } from "./model";

interface Props {
  artifacts: readonly Artifact[];
  agents: readonly { id: string; name: string }[];
  now: number;
  isUnseen: (a: Artifact) => boolean;
  markSeen: (a: Artifact) => void;
  onError: (text: string) => void;
}

const distinct = (values: (string | undefined)[]) => [...new Set(values.filter((v): v is string => !!v))].sort();

export function ArtifactsView(p: Props) {
  const [query, setQuery] = useState("");
  const [project, setProject] = useState("");
  const [kind, setKind] = useState("");
  const [openKey, setOpenKey] = useState<string | null>(null);
  const all = byNewest(p.artifacts);
  const q = query.toLowerCase();
  const shown = all.filter(
    (a) =>
      (!project || a.project === project) && (!kind || a.kind === kind) && (a.title ?? a.id).toLowerCase().includes(q),
  );
  const open = all.find((a) => artifactKey(a) === openKey);
  const names = new Map(p.agents.map((a) => [a.id, a.name]));
  const select = "rounded-md border border-line bg-transparent px-2 py-1 text-sm";
  return (
    <div className="flex h-full min-h-0 flex-col bg-panel text-ink" data-view="artifacts-grid">
      <header className="flex items-center gap-2 px-5 pt-4 pb-3" data-drag-region>
        <Shapes size={16} />
        <h1 className="font-semibold">Artifacts</h1>
        <span className="text-sm text-ink-3">{all.length}</span>
        <input
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          placeholder="Search titles…"
          className={classNames(select, "ml-3 w-56")}
        />
        <select aria-label="Project" value={project} onChange={(e) => setProject(e.target.value)} className={select}>
          <option value="">All projects</option>
          {distinct(all.map((a) => a.project)).map((x) => (
            <option key={x}>{x}</option>
          ))}
        </select>
        <select aria-label="Kind" value={kind} onChange={(e) => setKind(e.target.value)} className={select}>
          <option value="">All kinds</option>
          {distinct(all.map((a) => a.kind)).map((x) => (
            <option key={x}>{x}</option>
          ))}
        </select>
        <span className="ml-auto">
          <UnderwayPill />
        </span>
      </header>
      <div className="flex min-h-0 flex-1 gap-4 px-5 pb-5">
        <div className={classNames("min-h-0 overflow-y-auto", open ? "w-[420px] shrink-0" : "flex-1")}>
          {shown.length === 0 ? (
            <p className="grid h-full place-items-center text-sm text-ink-3">
              {all.length ? "Nothing matches." : "No artifacts yet."}
            </p>
          ) : (
            <div
              className="grid gap-3"
              style={{
                gridTemplateColumns: open ? "repeat(2, minmax(0, 1fr))" : "repeat(auto-fill, minmax(220px, 1fr))",
              }}
            >
              {shown.map((a) => {
                const v = latestVersion(a);
                const key = artifactKey(a);
                return (
                  <button
                    key={key}
                    type="button"
                    data-card={key}
                    onClick={() => {
                      if (openKey === key) setOpenKey(null);
                      else {
                        setOpenKey(key);
                        p.markSeen(a);
                      }
                    }}
                    className={classNames(
                      "overflow-hidden rounded-lg border bg-canvas text-left text-sm",
                      openKey === key ? "border-brand-500" : "border-line",
                    )}
                  >
                    <div className="korvane-checker relative grid h-32 place-items-center">
                      {a.kind === "image" && v ? (
                        <img src={versionUrl(a, v)} alt="" className="max-h-full max-w-full object-contain" />
                      ) : (
                        <span className="grid size-12 place-items-center rounded-lg bg-panel text-ink-3">
                          <KindIcon kind={a.kind} size={22} />
                        </span>
                      )}
                      {p.isUnseen(a) && (
                        <span className="absolute top-2 right-2 rounded-full bg-brand-500 px-1.5 text-[10px] font-semibold text-white">
                          new
                        </span>
                      )}
                    </div>
                    <div className="p-2">
                      <p className="truncate font-medium">{a.title ?? a.id}</p>
                      <p className="flex items-center gap-1 text-xs text-ink-3">
                        <span
                          className="size-2 shrink-0 rounded-full"
                          style={{ background: seriesColor(a.project ?? "") }}
                        />
                        <span className="truncate">{names.get(a.sessionId) ?? a.sessionId.slice(0, 8)}</span>
                        <span className="shrink-0">{versionLine(v, p.now) && `· ${versionLine(v, p.now)}`}</span>
                      </p>
                    </div>
                  </button>
                );
              })}
            </div>
          )}
        </div>
        {open && (
          <div className="min-w-0 flex-1">
            <ArtifactViewer
              key={openKey}
              artifact={open}
              now={p.now}
              onError={p.onError}
              onDeleted={() => setOpenKey(null)}
            />
          </div>
        )}
      </div>
    </div>
  );
}
