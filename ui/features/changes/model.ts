// The pure side of the Changes tab: diff rows from hunk text, the prompts it
// sends, the queue it saves, and the page-wide table of review notes.
import type { Changes } from "../../shell/contract.gen";
import type { QueueItem } from "../../shell/types";

export type { Changes } from "../../shell/contract.gen";
/** One changed file of a `Changes` answer, as the core declares it. */
export type FileChange = Changes["files"][number];

export type Side = "old" | "new";

export interface ReviewNote {
  id: string;
  path: string;
  line: number;
  side: Side;
  code: string;
  text: string;
}

export interface DiffRow {
  kind: "hunk" | "add" | "del" | "note" | "ctx";
  text: string;
  old: number | null;
  new: number | null;
}

/** Cards with more rows than this start folded. */
export const UNFOLD_LIMIT = 400;
const CODE_CUT = 200;

const HUNK = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;

export function diffRows(hunks: string): DiffRow[] {
  const rows: DiffRow[] = [];
  let oldNo = 0;
  let newNo = 0;
  const lines = hunks.split("\n");
  // The text ends with a line feed; the empty piece after it is no diff line.
  if (lines.at(-1) === "") lines.pop();
  for (const line of lines) {
    const h = HUNK.exec(line);
    if (h) {
      oldNo = Number(h[1]);
      newNo = Number(h[2]);
      rows.push({ kind: "hunk", text: line, old: null, new: null });
    } else if (line.startsWith("+")) {
      rows.push({ kind: "add", text: line.slice(1), old: null, new: newNo++ });
    } else if (line.startsWith("-")) {
      rows.push({ kind: "del", text: line.slice(1), old: oldNo++, new: null });
    } else if (line.startsWith("\\")) {
      rows.push({ kind: "note", text: line.slice(2), old: null, new: null });
    } else if (line !== "" || rows.length > 0) {
      rows.push({ kind: "ctx", text: line.slice(1), old: oldNo++, new: newNo++ });
    }
  }
  return rows;
}

/** The side a code row's notes hang on, and its number there. */
export function rowAnchor(row: DiffRow): { side: Side; line: number } | null {
  if (row.kind === "del") return { side: "old", line: row.old! };
  if (row.kind === "add" || row.kind === "ctx") return { side: "new", line: row.new! };
  return null;
}

export function reviewPrompt(notes: readonly ReviewNote[]): string {
  const groups = new Map<string, ReviewNote[]>();
  for (const n of notes) groups.set(n.path, [...(groups.get(n.path) ?? []), n]);
  const blocks = [...groups].map(([path, list]) =>
    [
      `${path}:`,
      ...[...list]
        .sort((a, b) => a.line - b.line)
        .map(
          (n) =>
            `- Line ${n.line}${n.side === "old" ? " (removed line)" : ""}: ${n.text.trim()}\n  > ${n.code.trim().slice(0, CODE_CUT)}`,
        ),
    ].join("\n"),
  );
  return `Review notes on your changes. Address each one, then summarise what you changed:\n\n${blocks.join("\n\n")}`;
}

export function pullRequestPrompt(c: Pick<Changes, "branch" | "base">): string {
  return (
    `Commit any pending changes on ${c.branch ?? "this branch"} with a clear message, push the branch and open a pull request against ` +
    `${c.base.replace(/^origin\//, "")} with gh: a concise title and a description of what changed and why. Reply with the PR link.`
  );
}

export const onBranch = (c: Changes) => c.base !== "HEAD" && !!c.branch;

/** A fresh id of the queue's form: "q_" and 8 base-36 characters. */
export function freshId(random: () => number = Math.random): string {
  let s = "q_";
  for (let i = 0; i < 8; i++) s += Math.floor(random() * 36).toString(36);
  return s;
}

export interface QueueFile {
  v?: number;
  paused?: boolean;
  items?: QueueItem[];
  [extra: string]: unknown;
}

/** The queue with one prompt appended; every other member kept as it is. */
export function appendPrompt(
  queue: QueueFile | null | undefined,
  text: string,
  now: number,
  id = freshId(),
): QueueFile {
  const base: QueueFile = queue ?? { v: 1, paused: false, items: [] };
  const items = Array.isArray(base.items) ? base.items : [];
  return { ...base, items: [...items, { id, text, createdAt: now }] };
}

export const plural = (n: number, one: string, many: string) => (n === 1 ? `1 ${one}` : `${n} ${many}`);

// Review notes live for the page's life, per agent, so they outlast the tab.
const notesTable = new Map<string, ReviewNote[]>();
export const notesOf = (agentId: string): ReviewNote[] => notesTable.get(agentId) ?? [];
export function setNotesOf(agentId: string, notes: ReviewNote[]): void {
  if (notes.length) notesTable.set(agentId, notes);
  else notesTable.delete(agentId);
}
