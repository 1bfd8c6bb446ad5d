// The main window's word when an agent it shows publishes an artifact or a new
// version of one, and the way from there (or from the palette) to the artifact.
import { useEffect, useRef } from "react";
import { invoke } from "../../shell/commands";
import { artifactKey, latestVersion, type Artifact } from "./model";
import type { ArtifactFocusRequest } from "./seen";

export interface GrownArtifact {
  artifact: Artifact;
  n: number;
}

/** The artifacts whose latest version is above the known one (0 for a key not known). */
export function grownArtifacts(known: ReadonlyMap<string, number>, artifacts: readonly Artifact[]): GrownArtifact[] {
  const out: GrownArtifact[] = [];
  for (const a of artifacts) {
    const n = latestVersion(a)?.n ?? 0;
    if (n > (known.get(artifactKey(a)) ?? 0)) out.push({ artifact: a, n });
  }
  return out;
}

export function artifactNotice({ artifact, n }: GrownArtifact): string {
  const title = artifact.title ?? artifact.id;
  return n > 1 ? `New version of “${title}” (v${n})` : `New artifact: “${title}”`;
}

/**
 * Once the store has loaded, every change of the artifact list is compared with
 * the versions known before it; the first comparison only learns them. A grown
 * artifact of an agent the window shows is announced with a way to open it.
 */
export function useArtifactNotices(
  artifacts: readonly Artifact[],
  loaded: boolean,
  shown: readonly string[],
  announce: (text: string, open: () => void) => void,
  open: (sessionId: string, artifactId: string) => void,
): void {
  const known = useRef<Map<string, number> | null>(null);
  const latest = useRef({ shown, announce, open });
  latest.current = { shown, announce, open };
  useEffect(() => {
    if (!loaded) return;
    const before = known.current;
    known.current = new Map(artifacts.map((a) => [artifactKey(a), latestVersion(a)?.n ?? 0]));
    if (!before) return;
    const { shown: showing, announce: say, open: go } = latest.current;
    for (const grown of grownArtifacts(before, artifacts)) {
      const a = grown.artifact;
      if (showing.includes(a.sessionId)) say(artifactNotice(grown), () => go(a.sessionId, a.id));
    }
  }, [artifacts, loaded]);
}

/**
 * Shows an artifact: in the float or grid window that holds its agent, else in
 * this window by selecting the agent and handing its pane the focus.
 */
export function openArtifactIn(
  window: { floated: readonly string[]; select: (sessionId: string) => void; focus: (f: ArtifactFocusRequest) => void },
  sessionId: string,
  artifactId: string,
  at = Date.now(),
): void {
  if (window.floated.includes(sessionId)) {
    // Not awaited: a failure reaches the page's error reporting.
    void invoke("float_focus", { sessionId, focus: { kind: "artifact", sessionId, artifactId, at } });
    return;
  }
  window.select(sessionId);
  window.focus({ sessionId, key: `${sessionId}/${artifactId}`, at });
}
