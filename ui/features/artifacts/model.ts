// Artifacts as the page reads them, the seen record behind the "new" markers, and
// where each version's file is served.
import { artifactUrl } from "../../shell/bridge";
import { formatAge } from "../../shell/format";

export interface ArtifactVersion {
  n: number;
  file: string;
  createdAt?: number;
  note?: string;
}

export interface Artifact {
  sessionId: string;
  id: string;
  title?: string;
  kind?: string;
  project?: string;
  updatedAt?: number;
  dir?: string;
  versions?: ArtifactVersion[];
}

export const SEEN_KEY = "korvane.artifacts.seen";

export const artifactKey = (a: Pick<Artifact, "sessionId" | "id">) => `${a.sessionId}/${a.id}`;

export function latestVersion(a: Artifact): ArtifactVersion | undefined {
  let best: ArtifactVersion | undefined;
  for (const v of a.versions ?? []) if (!best || v.n > best.n) best = v;
  return best;
}

/** "v3 · 5m ago", leaving out what the manifest does not say. */
export function versionLine(v: { n?: number; createdAt?: number } | undefined, now: number): string {
  const age = formatAge(v?.createdAt, now);
  return [typeof v?.n === "number" ? `v${v.n}` : "", age ? `${age} ago` : ""].filter(Boolean).join(" · ");
}

/** Newest first, by the creation time of each artifact's latest version. */
export function byNewest(list: readonly Artifact[]): Artifact[] {
  return [...list].sort((a, b) => (latestVersion(b)?.createdAt ?? 0) - (latestVersion(a)?.createdAt ?? 0));
}

export type SeenRecord = Record<string, number>;

export function readSeen(storage: Storage | undefined = globalThis.localStorage): SeenRecord | null {
  try {
    const v: unknown = JSON.parse(storage?.getItem(SEEN_KEY) ?? "null");
    return v && typeof v === "object" && !Array.isArray(v) ? (v as SeenRecord) : null;
  } catch {
    return null;
  }
}

export function seenFrom(list: readonly Artifact[]): SeenRecord {
  return Object.fromEntries(list.map((a) => [artifactKey(a), latestVersion(a)?.n ?? 0]));
}

export function isUnseen(seen: SeenRecord | null, a: Artifact): boolean {
  return !!seen && (latestVersion(a)?.n ?? 0) > (seen[artifactKey(a)] ?? 0);
}

export function unseenCounts(seen: SeenRecord | null, list: readonly Artifact[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const a of list) if (isUnseen(seen, a)) out.set(a.sessionId, (out.get(a.sessionId) ?? 0) + 1);
  return out;
}

/** Where a host serves one version's file (its scripts, for an html page, sandboxed by the host's policy). */
export const versionUrl = (a: Artifact, v: ArtifactVersion) => artifactUrl(`${a.dir ?? ""}/${v.file}`);

export type DiffTone = "head" | "add" | "del" | "hunk" | "meta" | "plain";

export function diffTone(line: string): DiffTone {
  if (line.startsWith("+++") || line.startsWith("---")) return "head";
  if (line.startsWith("+")) return "add";
  if (line.startsWith("-")) return "del";
  if (line.startsWith("@@")) return "hunk";
  if (line.startsWith("diff ") || line.startsWith("index ")) return "meta";
  return "plain";
}
