import { useEffect, useState } from "react";
import { invoke } from "../../shell/commands";
import { classNames } from "../../shell/format";
import { DiagramBlock, MarkdownView } from "../conversation";
import { diffTone, withPolicy, type Artifact, type ArtifactVersion } from "./model";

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
 * One version of a text artifact. An html page runs in a frame sandboxed to
 * scripts alone: its origin is opaque, so it cannot reach this page or the
 * bridge, and its policy forbids network connections.
 */
export function ArtifactBody({ artifact, version }: { artifact: Artifact; version: ArtifactVersion }) {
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
    case "html":
      return (
        <iframe
          title={artifact.title ?? artifact.id}
          sandbox="allow-scripts"
          srcDoc={withPolicy(body)}
          className="h-full min-h-[320px] w-full rounded-md border border-line bg-white"
          data-artifact-frame
        />
      );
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
