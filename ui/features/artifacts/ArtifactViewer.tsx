// One artifact: its versions, the shown one by kind, an image compared with an
// earlier version, and the actions the core carries out on its files.
import {
  Copy,
  ExternalLink,
  FileText,
  FileType,
  FolderOpen,
  GitCompare,
  Globe,
  Image,
  Trash2,
  Workflow,
} from "lucide-react";
import { useEffect, useState } from "react";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { ArtifactBody } from "./ArtifactBody";
import { latestVersion, versionLine, versionUrl, type Artifact, type ArtifactVersion } from "./model";

const KIND_ICONS: Record<string, typeof FileText> = {
  html: Globe,
  mermaid: Workflow,
  image: Image,
  pdf: FileType,
  diff: GitCompare,
};

export function KindIcon({ kind, size = 14 }: { kind?: string; size?: number }) {
  const Icon = KIND_ICONS[kind ?? ""] ?? FileText;
  return <Icon size={size} className="shrink-0" />;
}

export function ArtifactImage({ artifact, version }: { artifact: Artifact; version: ArtifactVersion }) {
  const [natural, setNatural] = useState(false);
  return (
    <div
      className={classNames(
        "korvane-checker h-full w-full rounded-md",
        natural ? "overflow-auto" : "grid place-items-center overflow-hidden",
      )}
    >
      <img
        src={versionUrl(artifact, version)}
        alt={artifact.title ?? artifact.id}
        onClick={() => setNatural(!natural)}
        className={natural ? "max-w-none cursor-zoom-out" : "max-h-full max-w-full cursor-zoom-in object-contain"}
      />
    </div>
  );
}

interface ViewerProps {
  artifact: Artifact;
  version?: number;
  requestAt?: number;
  now: number;
  onDeleted?: () => void;
  onError: (text: string) => void;
  hideTitle?: boolean;
}

export function ArtifactViewer(p: ViewerProps) {
  const a = p.artifact;
  const versions = [...(a.versions ?? [])].sort((x, y) => x.n - y.n);
  const latest = latestVersion(a);
  const pick = (n?: number) => versions.find((v) => v.n === n)?.n ?? latest?.n;
  const [shownN, setShownN] = useState(() => pick(p.version));
  const [compare, setCompare] = useState(false);
  // A new artifact or a new version shows the latest; a new request its version.
  useEffect(() => setShownN(latest?.n), [a.sessionId, a.id, versions.length]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (p.requestAt !== undefined) setShownN(pick(p.version));
  }, [p.requestAt]); // eslint-disable-line react-hooks/exhaustive-deps
  const shown = versions.find((v) => v.n === shownN) ?? latest;
  if (!shown) return null;
  const earlier = versions.filter((v) => v.n < shown.n).pop();
  const act = (action: string) =>
    invoke("artifact_action", { sessionId: a.sessionId, id: a.id, file: shown.file, action }).then(
      () => action === "delete" && p.onDeleted?.(),
      (e: unknown) => p.onError(String(e)),
    );
  const icon = "grid size-7 place-items-center rounded-md text-ink-2 hover:bg-black/5 dark:hover:bg-white/10";
  let body;
  if (a.kind === "image")
    body =
      compare && earlier ? (
        <div className="grid h-full grid-cols-2 gap-2">
          {[earlier, shown].map((v) => (
            <div key={v.n} className="flex min-h-0 flex-col">
              <span className="mb-1 text-xs text-ink-3">v{v.n}</span>
              <ArtifactImage artifact={a} version={v} />
            </div>
          ))}
        </div>
      ) : (
        <ArtifactImage artifact={a} version={shown} />
      );
  else if (a.kind === "pdf")
    body = (
      <iframe
        title={a.title ?? a.id}
        src={versionUrl(a, shown)}
        className="h-full w-full rounded-md border border-line"
      />
    );
  else body = <ArtifactBody key={shown.file} artifact={a} version={shown} />;
  return (
    <div className="flex h-full min-h-0 min-w-0 flex-col" data-viewer={`${a.sessionId}/${a.id}`}>
      <header className="flex flex-wrap items-center gap-2 border-b border-line pb-2 text-sm">
        {!p.hideTitle && <h2 className="min-w-0 truncate font-semibold text-ink">{a.title ?? a.id}</h2>}
        <span className="rounded bg-canvas px-1.5 text-[10px] font-semibold tracking-wide text-ink-3 uppercase">
          {a.kind ?? "text"}
        </span>
        {versions.length > 1 &&
          versions.map((v) => (
            <button
              key={v.n}
              type="button"
              onClick={() => setShownN(v.n)}
              className={classNames(
                "rounded px-1.5 text-xs",
                v.n === shown.n ? "bg-brand-500/15 text-ink" : "text-ink-3",
              )}
            >
              v{v.n}
            </button>
          ))}
        {a.kind === "image" && earlier && (
          <button
            type="button"
            aria-pressed={compare}
            onClick={() => setCompare(!compare)}
            className={classNames("rounded border border-line px-1.5 text-xs", compare && "bg-canvas")}
          >
            Compare v{earlier.n}
          </button>
        )}
        <span className="ml-auto text-xs text-ink-3">{versionLine({ createdAt: shown.createdAt }, p.now)}</span>
        <button type="button" className={icon} title="Open in default app" onClick={() => act("open")}>
          <ExternalLink size={14} />
        </button>
        <button type="button" className={icon} title="Reveal in the file manager" onClick={() => act("reveal")}>
          <FolderOpen size={14} />
        </button>
        {a.kind !== "pdf" && (
          <button
            type="button"
            className={icon}
            title={a.kind === "image" ? "Copy image" : "Copy text"}
            onClick={() => act("copy")}
          >
            <Copy size={14} />
          </button>
        )}
        <button
          type="button"
          className={classNames(icon, "text-red-500")}
          title="Delete artifact"
          onClick={() => act("delete")}
        >
          <Trash2 size={14} />
        </button>
      </header>
      {shown.note && (
        <p className="py-1 text-xs text-ink-3">
          v{shown.n} · {shown.note}
        </p>
      )}
      <div className="min-h-0 flex-1 overflow-auto pt-2">{body}</div>
    </div>
  );
}
