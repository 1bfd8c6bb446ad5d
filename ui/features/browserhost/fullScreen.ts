// Full screen for a browser tab. Where the browser offers keyboard lock (only in
// element full screen, which a page asks for itself), every key reaches the page:
// Ctrl+W goes to the terminal instead of closing the tab. Leaving full screen
// (hold Esc) gives the browser its keys back.
interface KeyboardLock {
  lock(codes?: string[]): Promise<void>;
  unlock(): void;
}

function keyboard(): KeyboardLock | undefined {
  return (navigator as Navigator & { keyboard?: KeyboardLock }).keyboard;
}

/** Whether this browser can give the page its reserved keys in full screen. */
export const keyboardLockOffered = () => typeof keyboard()?.lock === "function";

export async function toggleFullScreen(doc: Document = document): Promise<void> {
  if (doc.fullscreenElement) {
    keyboard()?.unlock();
    await doc.exitFullscreen();
    return;
  }
  await doc.documentElement.requestFullscreen();
  if (keyboardLockOffered()) await keyboard()!.lock();
}
