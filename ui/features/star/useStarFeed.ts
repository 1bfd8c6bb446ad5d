import { useEffect, useRef } from "react";
import { lidStep, mayShow, QUIET_AFTER_TOUR, sampleFor, statusMoments, type LidFacts } from "./rules";
import type { StarStore } from "./store";

export interface FeedInput {
  rows: readonly { id: string; status: string; unplugged?: unknown }[];
  /** The last Underway card, null before the first. */
  underway: LidFacts | null;
  /** Preview mode or the welcome tour: nothing is fed. */
  off: boolean;
  /** The welcome tour is open: its closing starts the quiet minutes (not the page's own start). */
  tourOpen?: boolean;
}

export const SHOW_EVERY = 1500;

/** The main window's root feeds the moments and shows a pending invitation at a quiet time. */
export function useStarFeed(store: StarStore, p: FeedInput): void {
  const seen = useRef<Map<string, string> | null>(null);
  const lid = useRef<number | null>(null);
  const lastKey = useRef(0);
  const tourEnded = useRef(-QUIET_AFTER_TOUR);
  const wasTour = useRef(!!p.tourOpen);
  const latest = useRef(p);
  useEffect(() => {
    latest.current = p;
  });
  useEffect(() => {
    if (wasTour.current && !p.tourOpen) tourEnded.current = Date.now();
    wasTour.current = !!p.tourOpen;
  }, [p.tourOpen]);

  useEffect(() => {
    // The first list only records; so does a list seen while feeding is off.
    const first = seen.current === null;
    seen.current ??= new Map();
    const moments = statusMoments(seen.current, p.rows);
    if (!first && !p.off) for (const m of moments) store.moment(m);
  }, [p.rows, p.off, store]);

  const u = p.underway;
  useEffect(() => {
    if (!u) return;
    const step = lidStep(lid.current, u, Date.now());
    lid.current = step.at;
    if (step.moment && !latest.current.off) store.moment(step.moment);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [u?.lidClosed, u?.mode, u?.working, store]);

  useEffect(() => {
    const key = () => (lastKey.current = Date.now());
    const tip = (e: Event) => {
      const d = (e as CustomEvent).detail;
      if (typeof d === "string" && d.startsWith("star")) store.showSample(sampleFor(d));
    };
    window.addEventListener("keydown", key, true);
    window.addEventListener("korvane:tip", tip);
    const timer = setInterval(() => {
      const s = store.get();
      if (!s.pending || s.shown) return;
      const now = Date.now();
      const anyWaiting = latest.current.rows.some((r) => r.status === "waiting");
      const quiet = {
        anyWaiting,
        focused: document.hasFocus(),
        lastKey: lastKey.current,
        tourEnded: tourEnded.current,
      };
      if (mayShow({ ...quiet, now })) store.showPending();
    }, SHOW_EVERY);
    return () => {
      window.removeEventListener("keydown", key, true);
      window.removeEventListener("korvane:tip", tip);
      clearInterval(timer);
    };
  }, [store]);
}
