import { useEffect, useState } from "react";
import { useStore } from "../../shell/store";
import { shownReply, whenIdle } from "./idle";
import { createTranscriptStore, followTranscript, type TranscriptView } from "./transcript";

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

function acquire(sessionId: string, cwd: string, key: string): Shared {
  let e = followed.get(key);
  if (!e) {
    const store = createTranscriptStore();
    const stopFollowing = followTranscript(sessionId, cwd, store);
    const stopParsing = parseLastWhenIdle(store);
    const stop = () => {
      stopParsing();
      stopFollowing();
    };
    e = { store, users: 0, stop };
    followed.set(key, e);
  }
  e.users++;
  return e;
}

function release(key: string, e: Shared): void {
  if (--e.users > 0) return;
  e.stop();
  if (followed.get(key) === e) followed.delete(key);
}

/** The transcript of a session, followed while any caller is mounted. */
export function useTranscript(sessionId: string, cwd: string): TranscriptView {
  const key = `${sessionId}\n${cwd}`;
  const [, setUsed] = useState<Shared | null>(null);
  useEffect(() => {
    const e = acquire(sessionId, cwd, key);
    setUsed(e);
    return () => release(key, e);
  }, [sessionId, cwd, key]);
  return useStore(followed.get(key)?.store ?? NOTHING_YET);
}
