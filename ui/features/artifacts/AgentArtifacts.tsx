import { useState } from "react";
import { formatAge } from "../../shell/format";
import { ArtifactBody } from "./ArtifactBody";
import { artifactKey, byNewest, latestVersion, type Artifact } from "./model";

/** An agent's Artifacts tab: its artifacts, newest first, and the chosen one's latest version. */
export function AgentArtifacts({ artifacts, now }: { artifacts: readonly Artifact[]; now: number }) {
  const list = byNewest(artifacts);
  const [key, setKey] = useState<string | null>(null);
  const current = list.find((a) => artifactKey(a) === key) ?? list[0];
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
  const version = latestVersion(current);
  return (
    <div className="flex h-full min-h-0 w-full place-self-stretch text-left" data-view="artifacts">
      <ul className="w-56 shrink-0 overflow-y-auto border-r border-line text-sm">
        {list.map((a) => {
          const v = latestVersion(a);
          return (
            <li key={artifactKey(a)}>
              <button
                type="button"
                className={`w-full px-2 py-1 text-left ${a === current ? "bg-panel-2" : ""}`}
                onClick={() => setKey(artifactKey(a))}
              >
                <span className="block truncate">{a.title ?? a.id}</span>
                <span className="text-xs text-ink-3">
                  v{v?.n} · {formatAge(v?.createdAt, now)} ago
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      <div className="min-w-0 flex-1 overflow-auto p-3">
        {version && <ArtifactBody key={artifactKey(current)} artifact={current} version={version} />}
      </div>
    </div>
  );
}
