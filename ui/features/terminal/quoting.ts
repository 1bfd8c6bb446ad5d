// Shell quoting for pasted and dropped paths, and the characters the Option key
// types itself rather than acting as Meta.

const SPECIAL = new Set([..."!\"#$&'()*,;<>?[\\]^`{|}~"]);

/** Backslash before every whitespace and shell-special character. */
export function shellEscape(text: string): string {
  let out = "";
  for (const ch of text) out += /\s/.test(ch) || SPECIAL.has(ch) ? "\\" + ch : ch;
  return out;
}

/** Paths as typed into a shell: quoted, joined by blanks, one blank after the last. */
export function pastePaths(paths: readonly string[]): string {
  return paths.length ? paths.map(shellEscape).join(" ") + " " : "";
}

const LETTER_KEY_CHARS = new Set([..."@#€$[]{}|\\~^`¬<>"]);

export interface OptionKey {
  key: string;
  code: string;
  altKey: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
}

/** The character an Option key press types itself, or null when Option acts as Meta. */
export function optionCharacter(e: OptionKey): string | null {
  if (!e.altKey || e.metaKey || e.ctrlKey) return null;
  if ([...e.key].length !== 1 || e.key === " " || e.key === "Dead") return null;
  if (/^Key[A-Z]$/.test(e.code)) return LETTER_KEY_CHARS.has(e.key) ? e.key : null;
  return /^[\p{L}\p{N}]$/u.test(e.key) ? null : e.key;
}
