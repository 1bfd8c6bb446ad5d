import { useEffect, useState } from "react";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { DiagramBlock, MarkdownView } from "../conversation";
import { diffTone, versionUrl, type Artifact, type ArtifactVersion } from "./model";

const TONES = {
  head: "font-semibold",
  add: "bg-green-500/10 text-green-300",
  del: "bg-red-500/10 text-red-300",
  hunk: "text-brand-500",
  meta: "text-ink-3",
  plain: "",
};

export function DiffView({ text }: { text: string }) {
  return (
    <pre className="font-mono text-xs select-text">
      {text.split("\n").map((line, i) => (
        <div key={i} className={TONES[diffTone(line)]}>
          {line || " "}
        </div>
      ))}
    </pre>
  );
}

/**
 * One version of an html artifact: the host serves it with a policy that lets
 * its own scripts run sandboxed into an opaque origin (so they reach neither this
 * page nor the bridge) and connect nowhere; the frame's sandbox says the same.
 */
export function ArtifactFrame({ artifact, version }: { artifact: Artifact; version: ArtifactVersion }) {
  return (
    <iframe
      title={artifact.title ?? artifact.id}
      sandbox="allow-scripts"
      src={versionUrl(artifact, version)}
      className="h-full min-h-[320px] w-full rounded-md border border-line bg-white"
      data-artifact-frame
    />
  );
}

/** One version of a text artifact. */
export function ArtifactBody({ artifact, version }: { artifact: Artifact; version: ArtifactVersion }) {
  if (artifact.kind === "html") return <ArtifactFrame artifact={artifact} version={version} />;
  return <TextArtifact artifact={artifact} version={version} />;
}

function TextArtifact({ artifact, version }: { artifact: Artifact; version: ArtifactVersion }) {
  const [text, setText] = useState<{ ok?: string; error?: string } | null>(null);
  useEffect(() => {
    let live = true;
    setText(null);
    invoke("artifact_text", { sessionId: artifact.sessionId, id: artifact.id, file: version.file }).then(
      (ok) => live && setText({ ok }),
      (e: unknown) => live && setText({ error: String(e) }),
    );
    return () => {
      live = false;
    };
  }, [artifact.sessionId, artifact.id, artifact.dir, version.file]);
  if (!text) return <p className="text-sm text-ink-3">Loading…</p>;
  if (text.error !== undefined) return <p className="text-sm text-red-400">{text.error}</p>;
  const body = text.ok ?? "";
  switch (artifact.kind) {
    case "markdown":
      return (
        <div className="mx-auto max-w-3xl select-text">
          <MarkdownView className="korvane-doc">{body}</MarkdownView>
        </div>
      );
    case "mermaid":
      return <DiagramBlock code={body} />;
    case "diff":
      return <DiffView text={body} />;
    default:
      return <pre className={classNames("font-mono text-xs whitespace-pre-wrap select-text")}>{body}</pre>;
  }
}
