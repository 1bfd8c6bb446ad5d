// Artifacts as the page reads them, the seen record behind the "new" markers, and
// the content policy every html artifact gets before it is shown.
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

// Scripts may come inline or from a few public CDNs; nothing may connect anywhere,
// so a page an agent wrote can draw but cannot talk to Korvane or the network.
export const ARTIFACT_POLICY = [
  "default-src 'none'",
  "script-src 'unsafe-inline' https://cdn.jsdelivr.net https://unpkg.com https://cdnjs.cloudflare.com",
  "style-src 'unsafe-inline' https://fonts.googleapis.com https://cdn.jsdelivr.net https://cdnjs.cloudflare.com",
  "img-src data: blob: https:",
  "font-src data: https:",
  "media-src data: blob:",
  "connect-src 'none'",
].join("; ");

const META = `<meta http-equiv="Content-Security-Policy" content="${ARTIFACT_POLICY}">`;

/** The document with the policy right after its first head start tag, else at its very start. */
export function withPolicy(html: string): string {
  const m = /<head(?:\s[^>]*)?>/i.exec(html);
  if (!m) return META + html;
  const at = m.index + m[0].length;
  return html.slice(0, at) + META + html.slice(at);
}

export type DiffTone = "head" | "add" | "del" | "hunk" | "meta" | "plain";

export function diffTone(line: string): DiffTone {
  if (line.startsWith("+++") || line.startsWith("---")) return "head";
  if (line.startsWith("+")) return "add";
  if (line.startsWith("-")) return "del";
  if (line.startsWith("@@")) return "hunk";
  if (line.startsWith("diff ") || line.startsWith("index ")) return "meta";
  return "plain";
}
