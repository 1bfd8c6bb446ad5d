// Finds web links in terminal rows, including URLs that wrap onto following rows.

export interface LinkRow {
  /** The row's text without trailing blanks. */
  text: string;
}

export interface LinkPiece {
  row: number;
  start: number;
  end: number;
}

export interface FoundLink {
  url: string;
  pieces: LinkPiece[];
}

export const CLAUDE_WEB_HOST = "claude.ai";

const URL_CHAR = /[A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=%]/;
const STOP_END = /[.,;:!?]$/;
const GO_ON_END = /[?&=/#%-]$/;

function runLength(text: string, from: number): number {
  let i = from;
  while (i < text.length && URL_CHAR.test(text[i])) i++;
  return i - from;
}

const startPattern = (host: string, flags: string) =>
  new RegExp(`https?://|${host.replace(/\./g, "\\.")}/|www\\.`, flags);

function starts(text: string, host: string): number[] {
  const out: number[] = [];
  for (const m of text.matchAll(startPattern(host, "gi"))) out.push(m.index);
  return out;
}

/** Whether a link could begin in the text: rows where none can need no closer reading. */
export function mayHoldLink(text: string, host: string = CLAUDE_WEB_HOST): boolean {
  return startPattern(host, "i").test(text);
}

function count(text: string, ch: string): number {
  return text.split(ch).length - 1;
}

/** Every link in the rows, in reading order. */
export function findLinks(rows: readonly LinkRow[], host: string = CLAUDE_WEB_HOST): FoundLink[] {
  const found: FoundLink[] = [];
  const consumed = new Map<number, number>(); // row -> characters at its start taken by a previous link
  for (let r = 0; r < rows.length; r++) {
    const text = rows[r].text;
    // Starts inside the part continued from the row above, or inside a link
    // already read (the "www." of "https://www."), are not links of their own.
    let covered = consumed.get(r) ?? 0;
    for (const at of starts(text, host)) {
      if (at < covered) continue;
      const len = runLength(text, at);
      covered = at + len;
      const pieces: LinkPiece[] = [{ row: r, start: at, end: at + len }];
      let url = text.slice(at, at + len);
      let row = r;
      while (pieces[pieces.length - 1].end === rows[row].text.length && row + 1 < rows.length) {
        const next = rows[row + 1].text;
        const indent = next.length - next.trimStart().length;
        const n = runLength(next, indent);
        if (n === 0 || (STOP_END.test(url) && !GO_ON_END.test(url))) break;
        row++;
        pieces.push({ row, start: indent, end: indent + n });
        url += next.slice(indent, indent + n);
        consumed.set(row, indent + n);
        if (indent + n !== next.length) break;
      }
      let cut = 0;
      for (;;) {
        if (
          /[.,;:!?'*]$/.test(url) ||
          (url.endsWith(")") && count(url, ")") > count(url, "(")) ||
          (url.endsWith("]") && count(url, "]") > count(url, "["))
        ) {
          url = url.slice(0, -1);
          cut++;
        } else break;
      }
      while (cut > 0 && pieces.length) {
        const last = pieces[pieces.length - 1];
        const take = Math.min(cut, last.end - last.start);
        last.end -= take;
        cut -= take;
        if (last.end === last.start) pieces.pop();
      }
      if (url.length <= 10 || !pieces.length) continue;
      found.push({ url: url.startsWith("http") ? url : "https://" + url, pieces });
    }
  }
  return found;
}
