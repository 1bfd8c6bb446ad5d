// Feeds a terminal's output to its emulator with one batch in flight at a time.
// Output that arrives while the emulator parses is gathered and handed over as
// one batch once the parse is done and a frame has been drawn, so a flood costs
// one redraw per batch instead of one per event, while a lone echo is written at
// once. A batch goes over in the pieces it arrived in, not joined: the emulator
// keeps them as they are and yields between them, so the page goes on taking
// events while it parses a large batch.

/** What a terminal shows where output was skipped while its page was behind. */
export const SKIPPED_NOTE = "— output skipped while this window was busy —";

export interface OutputQueue {
  /** Queues output; written at once when the emulator is idle. */
  push(data: string): void;
  /** Characters queued and not yet handed to the emulator. */
  readonly queued: number;
  /** Drops what is queued and writes nothing more (the emulator is going away). */
  close(): void;
}

/** Hands one piece to the emulator; `parsed`, where given, runs once it and every piece before it are parsed. */
export type WriteFn = (data: string, parsed?: () => void) => void;
/** Runs `run` after the next frame, and no sooner than `delay` ms from now. */
export type ScheduleFn = (run: () => void, delay: number) => void;

// A write this large is part of a flood: unless a full write is already waiting,
// the next one starts no sooner than FLOOD_SPACING_MS after it began, so a flood
// draws about 10 frames a second and spends the time between them parsing
// larger pieces.
export const FLOOD_PIECE = 64 * 1024;
const FLOOD_SPACING_MS = 100;
// One write parses in one go, so it is kept to a size the emulator parses in a
// fraction of a second; the rest waits for the next write.
export const WRITE_MAX = 1024 * 1024;
// Output the emulator has fallen this far behind on loses its oldest part: the
// screen keeps up with the program, and the page's memory stays bounded.
export const QUEUE_MAX = 32 * 1024 * 1024;

/** `write` hands a piece to the emulator and calls back once it is parsed. */
export function createOutputQueue(write: WriteFn, schedule: ScheduleFn = afterFrame): OutputQueue {
  let pieces: string[] = [];
  let queued = 0;
  let busy = false; // a write is in flight or scheduled
  let closed = false;

  // The oldest queued pieces, up to WRITE_MAX characters in all.
  const take = (): { batch: string[]; size: number } => {
    let size = 0;
    let n = 0;
    while (n < pieces.length && size + pieces[n].length <= WRITE_MAX) size += pieces[n++].length;
    if (n === 0) {
      const head = pieces[0];
      pieces[0] = head.slice(WRITE_MAX);
      queued -= WRITE_MAX;
      return { batch: [head.slice(0, WRITE_MAX)], size: WRITE_MAX };
    }
    queued -= size;
    return { batch: pieces.splice(0, n), size };
  };

  const flush = () => {
    if (closed || !pieces.length) {
      busy = false;
      return;
    }
    const { batch, size } = take();
    const started = performance.now();
    const parsed = () => {
      const spacing = size >= FLOOD_PIECE && queued < WRITE_MAX ? FLOOD_SPACING_MS : 0;
      schedule(flush, Math.max(0, started + spacing - performance.now()));
    };
    const last = batch.length - 1;
    for (let i = 0; i < last; i++) write(batch[i]);
    write(batch[last], parsed);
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
    },
  };
}

// The next animation frame, or a short timer where frames stop (a hidden page
// draws none, yet its terminals keep parsing).
function afterFrame(run: () => void, delay: number): void {
  if (delay > 0) {
    setTimeout(() => afterFrame(run, 0), delay);
    return;
  }
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    run();
  };
  const frame = requestAnimationFrame(once);
  const timer = setTimeout(once, 50);
}
