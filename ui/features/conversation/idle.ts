// What the transcript follower needs of the conversation without loading it:
// the cut of a long reply and the idle-time scheduler.
export const REPLY_CUT = 6000;

/** A reply as its card first shows it: cut when long. */
export function shownReply(reply: string): string {
  return reply.length > REPLY_CUT ? reply.slice(0, REPLY_CUT).trimEnd() + "…" : reply;
}

export function whenIdle(run: () => void): () => void {
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(run, { timeout: 500 });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(run, 0);
  return () => clearTimeout(id);
}
