// Notices when the user left an attached session from inside it: `claude attach`
// then shows its agents screen. Only the screen's own title line counts (the
// window-title sequence it sets), never text an agent printed, so an agent that
// writes the same words into its output does not close its pane.

const KEEP = 400;
// ESC ] 0 ; title, ended by BEL or ESC
// eslint-disable-next-line no-control-regex
const TITLE = /\x1b\]0;([^\x07\x1b]*)(?:\x07|\x1b)/g;

export interface LeaveDetector {
  /** Feeds one piece of output; true once the agents screen's title appears. */
  feed(piece: string): boolean;
}

export function createLeaveDetector(): LeaveDetector {
  let tail = "";
  return {
    feed(piece) {
      // Output that starts no title, after a tail where none began, is neither
      // scanned nor joined: a flood costs one search for ESC ] a piece.
      const title = "\x1b]";
      if (!piece.includes(title) && !tail.includes(title) && !(tail.endsWith("\x1b") && piece.startsWith("]"))) {
        tail = piece.length >= KEEP ? piece.slice(-KEEP) : (tail + piece).slice(-KEEP);
        return false;
      }
      const joined = tail + piece;
      tail = joined.slice(-KEEP);
      for (const m of joined.matchAll(TITLE)) if (m[1].toLowerCase().includes("claude agents")) return true;
      return false;
    },
  };
}
