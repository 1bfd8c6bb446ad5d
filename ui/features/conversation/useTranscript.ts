import { useEffect, useState } from "react";
import { useStore } from "../../shell/store";
import { shownReply, whenIdle } from "./idle";
import { createTranscriptStore, EMPTY_TRANSCRIPT, followTranscript, type TranscriptView } from "./transcript";

// One follower per transcript for the whole page, shared by every view of it
// (the pane, its Conversation tab, the prompt index) and ended with the last:
// the core reads it once, and a tab opened later finds it already read.
interface Shared {
  store: ReturnType<typeof createTranscriptStore>;
  users: number;
  stop: () => void;
}
const followed = new Map<string, Shared>();
const NOTHING_YET = createTranscriptStore();

// The conversation opens at its end: the last replies are parsed while the page
// is idle, so that opening it draws them from what is kept. The Markdown reader
// loads then, not with the page.
const AHEAD = 6;
function parseLastWhenIdle(store: Shared["store"]): () => void {
  let cancel = () => {};
  const stopWatching = store.subscribe(() => {
    cancel();
    cancel = whenIdle(() => {
      void import("./MarkdownView").then(({ markdownTree }) => {
        for (const t of store.get().turns.slice(-AHEAD)) if (t.reply) markdownTree(shownReply(t.reply));
      });
    });
  });
  return () => {
    stopWatching();
    cancel();
  };
}

function follow(sessionId: string, cwd: string, store: Shared["store"]): () => void {
  const stopFollowing = followTranscript(sessionId, cwd, store);
  const stopParsing = parseLastWhenIdle(store);
  return () => {
    stopParsing();
    stopFollowing();
  };
}

function acquire(sessionId: string, cwd: string, key: string, exists: boolean): Shared {
  let e = followed.get(key);
  if (!e) {
    const store = createTranscriptStore();
    e = { store, users: 0, stop: follow(sessionId, cwd, store) };
    followed.set(key, e);
  } else if (exists && !e.store.get().loading && !e.store.get().found) {
    // Opened before the session wrote its transcript (a new agent): open it again now that it has one.
    e.stop();
    e.store.set(() => EMPTY_TRANSCRIPT);
    e.stop = follow(sessionId, cwd, e.store);
  }
  e.users++;
  return e;
}

function release(key: string, e: Shared): void {
  if (--e.users > 0) return;
  e.stop();
  if (followed.get(key) === e) followed.delete(key);
}

/**
 * The transcript of a session, followed while any caller is mounted. `exists`
 * (the session record's `hasTranscript`) turning true reopens one not found before.
 */
export function useTranscript(sessionId: string, cwd: string, exists = false): TranscriptView {
  const key = `${sessionId}\n${cwd}`;
  const [, setUsed] = useState<Shared | null>(null);
  useEffect(() => {
    const e = acquire(sessionId, cwd, key, exists);
    setUsed(e);
    return () => release(key, e);
  }, [sessionId, cwd, key, exists]);
  return useStore(followed.get(key)?.store ?? NOTHING_YET);
}
