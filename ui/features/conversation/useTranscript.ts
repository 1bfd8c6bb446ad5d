import { useEffect, useState } from "react";
import { useStore } from "../../shell/store";
import { createTranscriptStore, followTranscript, type TranscriptView } from "./transcript";

/** The transcript of a session, followed while the calling pane is mounted. */
export function useTranscript(sessionId: string, cwd: string): TranscriptView {
  const [store, setStore] = useState(createTranscriptStore);
  const [key, setKey] = useState(`${sessionId}\n${cwd}`);
  if (key !== `${sessionId}\n${cwd}`) {
    setKey(`${sessionId}\n${cwd}`);
    setStore(createTranscriptStore());
  }
  useEffect(() => followTranscript(sessionId, cwd, store), [sessionId, cwd, store]);
  return useStore(store);
}
