// Prompts are typed as Markdown: a text between backticks is code. One-line
// titles draw it as the Markdown view draws inline code, not the marks.

import type { ReactNode } from "react";

export interface CodeSpan {
  code: boolean;
  text: string;
}

/** The text cut at each pair of single backticks; an unpaired or empty pair stays as typed. */
export function codeSpans(text: string): CodeSpan[] {
  const out: CodeSpan[] = [];
  const push = (code: boolean, t: string) => {
    if (!t) return;
    const last = out[out.length - 1];
    if (last && !last.code && !code) last.text += t;
    else out.push({ code, text: t });
  };
  const re = /`([^`\n]+)`/g;
  let from = 0;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    push(false, text.slice(from, m.index));
    push(true, m[1]);
    from = m.index + m[0].length;
  }
  push(false, text.slice(from));
  return out;
}

/** The text without its code marks, for places that take plain text (tooltips, window titles). */
export const stripCodeMarks = (text: string) =>
  codeSpans(text)
    .map((s) => s.text)
    .join("");

/**
 * The text with its code spans drawn as code; at most `max` characters of the
 * text shown (marks not counted), cut between characters, never inside a mark.
 */
export function InlineCode({ text, max, render }: { text: string; max?: number; render?: (t: string) => ReactNode }) {
  let left = max ?? Infinity;
  const spans: CodeSpan[] = [];
  for (const s of codeSpans(text)) {
    if (left <= 0) break;
    spans.push({ code: s.code, text: s.text.slice(0, left) });
    left -= s.text.length;
  }
  return (
    <>
      {spans.map((s, i) =>
        s.code ? (
          <code key={i} className="rounded-[4px] bg-line px-[0.3em] py-[0.05em] font-mono text-[0.9em]">
            {render ? render(s.text) : s.text}
          </code>
        ) : (
          <span key={i}>{render ? render(s.text) : s.text}</span>
        ),
      )}
    </>
  );
}
