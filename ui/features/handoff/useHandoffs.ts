import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { invoke } from "../../shell/commands";
import { listen } from "../../shell/events";
import { asHandoffs, type Handoff } from "./model";

/**
 * The handoff list of this window: listens before it loads, so an event that
 * arrives meanwhile wins over the older answer. `onDone` hears each finished
 * handoff ({from, to}).
 */
export function useHandoffs(onDone: (p: { from?: string; to: string }) => void): Handoff[] {
  const [list, setList] = useState<Handoff[]>([]);
  const done = useRef(onDone);
  useLayoutEffect(() => {
    done.current = onDone;
  });
  useEffect(() => {
    let heard = false;
    const stops = [
      listen("korvane://handoffs", (p) => {
        heard = true;
        setList(asHandoffs(p));
      }),
      listen("korvane://handoff-done", (p) => p && typeof p.to === "string" && done.current(p)),
    ];
    invoke("handoff_list").then(
      (v) => !heard && setList(asHandoffs(v)),
      () => {},
    );
    return () => stops.forEach((s) => s());
  }, []);
  return list;
}
