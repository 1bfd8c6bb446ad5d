// Feeds a terminal's output to its emulator with one write in flight at a time.
// Output that arrives while the emulator parses is gathered and written as one
// piece once the parse is done and a frame has been drawn, so a flood costs one
// redraw per gathered piece instead of one per event, while a lone echo is
// written at once.

export interface OutputQueue {
  /** Queues output; written at once when the emulator is idle. */
  push(data: string): void;
  /** Characters queued and not yet handed to the emulator. */
  readonly queued: number;
  /** Drops what is queued and writes nothing more (the emulator is going away). */
  close(): void;
}

export type WriteFn = (data: string, parsed: () => void) => void;
export type ScheduleFn = (run: () => void) => void;

/** `write` hands a piece to the emulator and calls back once it is parsed;
 * `schedule` runs the next write after the emulator has had its frame. */
export function createOutputQueue(write: WriteFn, schedule: ScheduleFn = afterFrame): OutputQueue {
  let pieces: string[] = [];
  let queued = 0;
  let busy = false; // a write is in flight or scheduled
  let closed = false;

  const flush = () => {
    if (closed || !pieces.length) {
      busy = false;
      return;
    }
    const data = pieces.length === 1 ? pieces[0] : pieces.join("");
    pieces = [];
    queued = 0;
    write(data, () => schedule(flush));
  };

  return {
    push(data) {
      if (!data || closed) return;
      pieces.push(data);
      queued += data.length;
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
function afterFrame(run: () => void): void {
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
