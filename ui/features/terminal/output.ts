// Feeds a terminal's output to its emulator with one write in flight at a time.
// Output that arrives while the emulator parses is gathered and written as one
// piece once the parse is done and a frame has been drawn, so a flood costs one
// redraw per gathered piece instead of one per event, while a lone echo is
// written at once.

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

export type WriteFn = (data: string, parsed: () => void) => void;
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

  // The oldest queued output, up to WRITE_MAX characters.
  const take = (): string => {
    let size = 0;
    let n = 0;
    while (n < pieces.length && size + pieces[n].length <= WRITE_MAX) size += pieces[n++].length;
    let data: string;
    if (n === 0) {
      data = pieces[0].slice(0, WRITE_MAX);
      pieces[0] = pieces[0].slice(WRITE_MAX);
    } else {
      data = n === 1 ? pieces[0] : pieces.slice(0, n).join("");
      pieces.splice(0, n);
    }
    queued -= data.length;
    return data;
  };

  const flush = () => {
    if (closed || !pieces.length) {
      busy = false;
      return;
    }
    const data = take();
    const started = performance.now();
    write(data, () => {
      const spacing = data.length >= FLOOD_PIECE && queued < WRITE_MAX ? FLOOD_SPACING_MS : 0;
      schedule(flush, Math.max(0, started + spacing - performance.now()));
    });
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
