// Feeds a terminal's output to its emulator, keeping a bounded amount of it
// handed over and not yet parsed. Output goes over in the pieces it arrived in,
// not joined: the emulator keeps them as they are and parses them in slices,
// drawing a frame and letting the page take events between slices. Each parsed
// piece makes room for the next, so during a flood the emulator's own buffer
// never runs dry: it goes from one slice to the next without starting afresh,
// which costs it a timer's delay and a short slice each time. A lone echo is
// written at once. What does not fit waits here, where it can be counted and
// bounded.

/** What a terminal shows where output was skipped while its page was behind. */
export const SKIPPED_NOTE = "— output skipped while this window was busy —";

export interface OutputQueue {
  /** Queues output; written at once while the emulator has room for it. */
  push(data: string): void;
  /** Characters queued and not yet handed to the emulator. */
  readonly queued: number;
  /** Drops what is queued and writes nothing more (the emulator is going away). */
  close(): void;
  /** Resolves once no more than `limit` characters are queued; none when that holds now. */
  whenBelow(limit: number): Promise<void> | undefined;
}

/** Hands one piece to the emulator; `parsed`, where given, runs once it and every piece before it are parsed. */
export type WriteFn = (data: string, parsed?: () => void) => void;
/** Runs `run` once the emulator's current task has ended. */
export type ScheduleFn = (run: () => void) => void;

// The emulator is handed at most this much output it has not parsed yet (a
// fraction of a second's parsing), so what arrives meanwhile is not held long
// behind it; the rest waits here.
export const WRITE_MAX = 1024 * 1024;
// Output the emulator has fallen this far behind on loses its oldest part: the
// screen keeps up with the program, and the page's memory stays bounded.
export const QUEUE_MAX = 32 * 1024 * 1024;

/** `write` hands a piece to the emulator and calls back once it is parsed. */
export function createOutputQueue(write: WriteFn, schedule: ScheduleFn = queueMicrotask): OutputQueue {
  let pieces: string[] = [];
  let head = 0; // pieces before it are handed over
  let queued = 0;
  let handed = 0; // characters handed over and not yet parsed
  let topping = false; // a top-up is scheduled
  let closed = false;
  let waiters: { limit: number; resolve: () => void }[] = [];

  const release = () => {
    if (!waiters.length) return;
    const still = [];
    for (const w of waiters) {
      if (closed || queued <= w.limit) w.resolve();
      else still.push(w);
    }
    waiters = still;
  };

  const parsed = (size: number) => () => {
    handed -= size;
    if (topping || closed) return;
    topping = true;
    schedule(topUp);
  };

  // Hands over the oldest queued output while the emulator holds less than
  // WRITE_MAX unparsed; a piece larger than that goes over in parts.
  const topUp = () => {
    topping = false;
    while (!closed && head < pieces.length && handed < WRITE_MAX) {
      let piece = pieces[head];
      if (piece.length > WRITE_MAX) {
        pieces[head] = piece.slice(WRITE_MAX);
        piece = piece.slice(0, WRITE_MAX);
      } else head++;
      queued -= piece.length;
      handed += piece.length;
      write(piece, parsed(piece.length));
    }
    if (head === pieces.length) {
      pieces = [];
      head = 0;
    } else if (head > 1024) {
      pieces = pieces.slice(head);
      head = 0;
    }
    release();
  };

  return {
    push(data) {
      if (!data || closed) return;
      pieces.push(data);
      queued += data.length;
      while (queued > QUEUE_MAX && pieces.length - head > 1) queued -= pieces[head++].length;
      if (!topping && handed < WRITE_MAX) topUp();
    },
    get queued() {
      return queued;
    },
    close() {
      closed = true;
      pieces = [];
      head = 0;
      queued = 0;
      release();
    },
    whenBelow(limit) {
      if (closed || queued <= limit) return undefined;
      return new Promise<void>((resolve) => waiters.push({ limit, resolve }));
    },
  };
}
