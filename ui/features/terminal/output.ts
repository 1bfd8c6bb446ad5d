// Feeds a terminal's output to its emulator with one batch in flight at a time.
// Output that arrives while the emulator parses is gathered and handed over as
// the next batch as soon as that parse is done, so a flood goes over in a few
// large batches instead of one write per event, while a lone echo is written at
// once. A batch goes over in the pieces it arrived in, not joined: the emulator
// keeps them as they are and parses them in slices, drawing a frame and letting
// the page take events between slices. The emulator never waits while output
// is queued: a pause between batches would only leave it idle, since it draws
// at most one frame per display frame however it is fed.

/** What a terminal shows where output was skipped while its page was behind. */
export const SKIPPED_NOTE = "— output skipped while this window was busy —";

export interface OutputQueue {
  /** Queues output; written at once when the emulator is idle. */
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

// A batch is kept to a size the emulator parses in a fraction of a second, so
// what arrives meanwhile is not held long behind it; the rest waits for the
// next batch.
export const WRITE_MAX = 1024 * 1024;
// Output the emulator has fallen this far behind on loses its oldest part: the
// screen keeps up with the program, and the page's memory stays bounded.
export const QUEUE_MAX = 32 * 1024 * 1024;

/** `write` hands a piece to the emulator and calls back once it is parsed. */
export function createOutputQueue(write: WriteFn, schedule: ScheduleFn = queueMicrotask): OutputQueue {
  let pieces: string[] = [];
  let queued = 0;
  let busy = false; // a write is in flight or scheduled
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

  // The oldest queued pieces, up to WRITE_MAX characters in all.
  const take = (): string[] => {
    let size = 0;
    let n = 0;
    while (n < pieces.length && size + pieces[n].length <= WRITE_MAX) size += pieces[n++].length;
    if (n === 0) {
      const head = pieces[0];
      pieces[0] = head.slice(WRITE_MAX);
      queued -= WRITE_MAX;
      return [head.slice(0, WRITE_MAX)];
    }
    queued -= size;
    return pieces.splice(0, n);
  };

  const flush = () => {
    if (closed || !pieces.length) {
      busy = false;
      return;
    }
    const batch = take();
    release();
    const last = batch.length - 1;
    for (let i = 0; i < last; i++) write(batch[i]);
    write(batch[last], () => schedule(flush));
  };

  return {
    push(data) {
      if (!data || closed) return;
      pieces.push(data);
      queued += data.length;
      while (queued > QUEUE_MAX && pieces.length > 1) queued -= pieces.shift()!.length;
      if (busy) return;
      busy = true;
      flush();
    },
    get queued() {
      return queued;
    },
    close() {
      closed = true;
      pieces = [];
      queued = 0;
      release();
    },
    whenBelow(limit) {
      if (closed || queued <= limit) return undefined;
      return new Promise<void>((resolve) => waiters.push({ limit, resolve }));
    },
  };
}
