// The New agent form's derived values and the arguments it starts an agent with.
import type { StartFrom } from "../../shell/types";
import { projectName } from "../../shell/format";

export type StartKind = "none" | "branch" | "pr" | "issue";

export interface FormAgent {
  cwd: string;
  project: string;
  live: boolean;
  status: string;
  session?: { repo?: { root?: string } } | null;
}

export interface FormState {
  tool: "claude" | "codex";
  folder: string;
  name: string;
  instruction: string;
  repoRoot: string | null;
  ownWorktree: boolean;
  startKind: StartKind;
  startValue: string;
}

/** The worktree slug: lower-case a-z and 0-9 runs joined by "-", at most 48 characters. */
export function slugify(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 48)
    .replace(/-+$/, "");
}

export function formSlug(s: Pick<FormState, "name" | "folder">): string {
  return slugify(s.name || projectName(s.folder));
}

export function repoBusy(repoRoot: string | null, agents: readonly FormAgent[]): boolean {
  return (
    !!repoRoot && agents.some((a) => a.live && a.status !== "ended" && (a.session?.repo?.root ?? a.cwd) === repoRoot)
  );
}

export function startFrom(s: FormState): StartFrom | null {
  const value = s.startValue.trim();
  return s.repoRoot && s.startKind !== "none" && value ? { kind: s.startKind, value } : null;
}

/**
 * Where a new agent starts for one that works in `a.cwd`: a linked worktree's
 * repository rather than the worktree, which belongs to that agent (a new
 * worktree made from it would be nested in it, and named after it by default).
 */
function startFolder(a: FormAgent): string {
  const root = a.session?.repo?.root;
  if (!root || a.cwd === root) return a.cwd;
  const inRepo = a.cwd.startsWith(`${root}/`) && !a.cwd.startsWith(`${root}/.claude/worktrees/`);
  return inRepo ? a.cwd : root;
}

/** The first six distinct folders, each labelled with the project of the last agent there. */
export function recentFolders(agents: readonly FormAgent[]): { folder: string; label: string }[] {
  const order: string[] = [];
  const label = new Map<string, string>();
  for (const a of agents) {
    const folder = startFolder(a);
    if (!label.has(folder)) order.push(folder);
    label.set(folder, a.project);
  }
  return order.slice(0, 6).map((folder) => ({ folder, label: label.get(folder)! }));
}

/** The command and its arguments for a start. */
export function startArgs(s: FormState):
  | { cmd: "codex_new"; args: { cwd: string; name: string; prompt: string | null; worktree: string | null } }
  | {
      cmd: "new_agent";
      args: { cwd: string; name: string; prompt: string | null; worktree: string | null; from: StartFrom | null };
    } {
  const slug = formSlug(s);
  const prompt = s.instruction ? s.instruction : null;
  const wantsTree = !!s.repoRoot && s.ownWorktree && !!slug;
  if (s.tool === "codex")
    return { cmd: "codex_new", args: { cwd: s.folder, name: s.name, prompt, worktree: wantsTree ? slug : null } };
  const from = startFrom(s);
  return {
    cmd: "new_agent",
    args: { cwd: s.folder, name: s.name, prompt, worktree: wantsTree && !from ? slug : null, from },
  };
}
