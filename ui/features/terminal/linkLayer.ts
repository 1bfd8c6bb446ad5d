// The web links of a terminal's output: our own finder (so a URL that wraps onto
// the next row is one link) offers them to the emulator, and an overlay marks
// each one on screen, with the host of the link under the pointer in a chip.
import type { IBufferLine, ILink, Terminal } from "@xterm/xterm";
import { openLink } from "../links";
import { findLinks, mayHoldLink, type FoundLink, type LinkRow } from "./links";

// Rows read around the ones asked about, so links that wrap across them are whole.
const CONTEXT = 6;

const CHIP_ICON =
  '<svg width="11" height="11" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ' +
  'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M15 3h6v6"/><path d="M10 14 21 3"/>' +
  '<path d="M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6"/></svg>';

interface Rows {
  first: number;
  rows: LinkRow[];
  /** Per row, the cell column of each character of its text (wide characters take two cells). */
  columns: number[][];
}

/** A row's text without trailing blanks, and the cell each of its characters stands in. */
export function rowText(line: IBufferLine | undefined, cols: number): { text: string; columns: number[] } {
  let text = "";
  const columns: number[] = [];
  if (line) {
    for (let x = 0; x < cols; x++) {
      const cell = line.getCell(x);
      if (!cell || cell.getWidth() === 0) continue;
      const chars = cell.getChars() || " ";
      text += chars;
      for (let i = 0; i < chars.length; i++) columns.push(x);
    }
  }
  const trimmed = text.trimEnd();
  return { text: trimmed, columns: columns.slice(0, trimmed.length) };
}

// The emulator's own text of the rows, read far faster than cell by cell: a
// screen of output with no link on it (a flood, mostly) is not read further.
function mayHoldLinks(term: Terminal, first: number, last: number): boolean {
  const buf = term.buffer.active;
  let text = "";
  for (let y = Math.max(0, first); y <= Math.min(buf.length - 1, last); y++)
    text += (buf.getLine(y)?.translateToString(true) ?? "") + "\n";
  return mayHoldLink(text);
}

function readRows(term: Terminal, first: number, last: number): Rows {
  const buf = term.buffer.active;
  const rows: LinkRow[] = [];
  const columns: number[][] = [];
  for (let y = Math.max(0, first); y <= Math.min(buf.length - 1, last); y++) {
    const row = rowText(buf.getLine(y), term.cols);
    rows.push({ text: row.text });
    columns.push(row.columns);
  }
  return { first: Math.max(0, first), rows, columns };
}

/** The cells a piece of a link covers: buffer row, first column and the column after its last. */
function pieceCells(r: Rows, piece: FoundLink["pieces"][number]) {
  const cols = r.columns[piece.row];
  return {
    y: r.first + piece.row,
    x0: cols[piece.start] ?? piece.start,
    x1: (cols[piece.end - 1] ?? piece.end - 1) + 1,
  };
}

/** The URL's host without a leading "www.", for the chip. */
export function chipHost(url: string): string {
  try {
    return new URL(url).host.replace(/^www\./, "");
  } catch {
    return url;
  }
}

export function installLinkLayer(term: Terminal): void {
  // The pointer over the screen, in page coordinates. The link under it is
  // found from the drawn rectangles rather than the emulator's hover and leave:
  // a program that tracks the mouse redraws the link under the pointer on every
  // move, and the emulator takes each redraw for a leave.
  let pointer: { x: number; y: number } | null = null;
  let frame = 0;
  let drawn = "";
  const overlay = document.createElement("div");
  overlay.className = "term-links";

  const draw = () => {
    frame = 0;
    const screen = term.element?.querySelector<HTMLElement>(".xterm-screen");
    if (!screen) return;
    if (overlay.parentElement !== screen) screen.appendChild(overlay);
    const top = term.buffer.active.viewportY;
    const first = top - CONTEXT;
    const last = top + term.rows - 1 + CONTEXT;
    if (!mayHoldLinks(term, first, last)) {
      // Nothing to mark: the screen's size is not read either, which would lay
      // the page out anew in every frame of a flood.
      if (drawn) overlay.replaceChildren();
      drawn = "";
      return;
    }
    const r = readRows(term, first, last);
    const cw = screen.clientWidth / term.cols;
    const ch = screen.clientHeight / term.rows;
    const at = pointerCell(screen, cw, ch);
    const boxes: { x: number; y: number; w: number; hot: boolean }[] = [];
    let chip: { x: number; y: number; below: boolean; host: string } | null = null;
    for (const link of findLinks(r.rows)) {
      const shown = link.pieces
        .map((piece) => pieceCells(r, piece))
        .map((c) => ({ ...c, row: c.y - top }))
        .filter((c) => c.row >= 0 && c.row < term.rows);
      const hot = !!at && shown.some((c) => c.row === at.row && at.col >= c.x0 && at.col < c.x1);
      for (const c of shown) boxes.push({ x: c.x0 * cw, y: c.row * ch, w: (c.x1 - c.x0) * cw, hot });
      const first = shown[0];
      if (hot && first)
        chip = { x: first.x0 * cw, y: first.row * ch, below: first.row === 0, host: chipHost(link.url) };
    }
    const key = JSON.stringify([boxes, chip, ch]);
    if (key === drawn) return;
    drawn = key;
    const parts = boxes.map((b) => {
      const el = document.createElement("div");
      el.className = "term-link";
      if (b.hot) el.dataset.hover = "";
      Object.assign(el.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${ch}px` });
      return el;
    });
    if (chip) {
      const el = document.createElement("div");
      el.className = "term-link-chip";
      el.innerHTML = CHIP_ICON;
      el.append(document.createTextNode(chip.host));
      el.style.left = `${chip.x}px`;
      if (chip.below) el.style.top = `${chip.y + ch + 2}px`;
      else Object.assign(el.style, { top: `${chip.y - 2}px`, transform: "translateY(-100%)" });
      parts.push(el);
    }
    overlay.replaceChildren(...parts);
  };
  // The cell under the pointer, in the screen's rows and columns.
  const pointerCell = (screen: HTMLElement, cw: number, ch: number) => {
    if (!pointer) return null;
    const box = screen.getBoundingClientRect();
    // A zoomed ancestor scales the box but not the screen's own client size.
    const zoom = screen.clientWidth ? box.width / screen.clientWidth : 1;
    const x = (pointer.x - box.left) / zoom;
    const y = (pointer.y - box.top) / zoom;
    if (x < 0 || y < 0 || x >= screen.clientWidth || y >= screen.clientHeight) return null;
    return { col: Math.floor(x / cw), row: Math.floor(y / ch) };
  };
  const schedule = () => {
    if (!frame) frame = requestAnimationFrame(draw);
  };
  term.onRender(schedule);
  term.onScroll(schedule);
  term.onResize(schedule);

  const follow = (ev: MouseEvent) => {
    pointer = { x: ev.clientX, y: ev.clientY };
    schedule();
  };
  const away = () => {
    pointer = null;
    schedule();
  };
  // Heard beside the emulator's own handlers, which keep the events they use.
  const listenOn = (el: HTMLElement) => {
    el.addEventListener("mousemove", follow, { capture: true, passive: true });
    el.addEventListener("mouseleave", away, { passive: true });
  };
  if (term.element) listenOn(term.element);

  term.registerLinkProvider({
    provideLinks(y, callback) {
      const r = readRows(term, y - 1 - CONTEXT, y - 1 + CONTEXT);
      const links: ILink[] = [];
      for (const link of findLinks(r.rows)) {
        const cells = link.pieces.map((p) => pieceCells(r, p));
        if (!cells.some((c) => c.y === y - 1)) continue;
        const a = cells[0];
        const b = cells[cells.length - 1];
        links.push({
          text: link.url,
          range: { start: { x: a.x0 + 1, y: a.y + 1 }, end: { x: b.x1, y: b.y + 1 } },
          decorations: { underline: false, pointerCursor: true },
          activate: () => openLink(link.url),
        });
      }
      callback(links.length ? links : undefined);
    },
  });
}
