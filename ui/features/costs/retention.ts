// How long Claude Code keeps its transcripts, read once and changed on request.
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../../shell/commands";

export function useRetention(): { days: number | null; failed: boolean; set: (days: number) => Promise<number> } {
  const [days, setDays] = useState<number | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    invoke("retention_get").then(
      (d) => live && setDays(d),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, []);
  const set = useCallback(async (d: number) => {
    const now = await invoke("retention_set", { days: d });
    setDays(now);
    return now;
  }, []);
  return { days, failed, set };
}
