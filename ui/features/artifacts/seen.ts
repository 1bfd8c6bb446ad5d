// The seen-versions record as a hook: everything present when it is first made
// counts as seen; later artifacts and new versions are "new" until opened.
import { createContext, useCallback, useEffect, useMemo, useState } from "react";
import {
  artifactKey,
  isUnseen,
  latestVersion,
  readSeen,
  SEEN_KEY,
  seenFrom,
  unseenCounts,
  type Artifact,
  type SeenRecord,
} from "./model";

function save(record: SeenRecord) {
  try {
    localStorage.setItem(SEEN_KEY, JSON.stringify(record));
  } catch {
    // Storage may be full or refused; the record in memory still holds.
  }
}

export function useArtifactSeen(artifacts: readonly Artifact[], loaded: boolean) {
  const [seen, setSeen] = useState<SeenRecord | null>(() => readSeen());
  useEffect(() => {
    if (seen || !loaded) return;
    const fresh = seenFrom(artifacts);
    save(fresh);
    setSeen(fresh);
  }, [seen, loaded, artifacts]);
  const markSeen = useCallback((a: Artifact) => {
    const n = latestVersion(a)?.n ?? 0;
    setSeen((cur) => {
      if (!cur || (cur[artifactKey(a)] ?? 0) >= n) return cur;
      const next = { ...cur, [artifactKey(a)]: n };
      save(next);
      return next;
    });
  }, []);
  const unseen = useMemo(() => unseenCounts(seen, artifacts), [seen, artifacts]);
  const check = useCallback((a: Artifact) => isUnseen(seen, a), [seen]);
  return { unseen, markSeen, isUnseen: check };
}

export type ArtifactSeen = ReturnType<typeof useArtifactSeen>;

/** The window's seen record, for the artifact tabs of its panes. */
export const ArtifactSeenContext = createContext<ArtifactSeen | null>(null);

/** The latest request to show an artifact (key "sessionId/id"), for the pane of its agent. */
export interface ArtifactFocusRequest {
  sessionId: string;
  key: string;
  at: number;
  version?: number;
}

export const ArtifactFocusContext = createContext<ArtifactFocusRequest | null>(null);
