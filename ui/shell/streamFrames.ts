// The output stream's body cut back into its messages: each a 4-byte big-endian
// length and that many bytes of UTF-8 text. The body arrives in chunks cut
// anywhere. A message that lies within one chunk is decoded where it lies; one
// cut across chunks is put together once, from just its own bytes.

export class StreamFrames {
  private parts: Uint8Array[] = [];
  private held = 0; // bytes in `parts`
  private readonly decoder = new TextDecoder();

  /** Takes the next chunk; hands `each` the text of every message it completes, in order. */
  push(chunk: Uint8Array, each: (text: string) => void): void {
    if (chunk.length) {
      this.parts.push(chunk);
      this.held += chunk.length;
    }
    while (this.held >= 4) {
      const size = this.length();
      if (this.held < 4 + size) return;
      each(this.decoder.decode(this.take(4 + size).subarray(4)));
    }
  }

  /** Whether the bytes so far end inside a message. */
  get partial(): boolean {
    return this.held > 0;
  }

  // The length in the first four bytes held, which may span chunks.
  private length(): number {
    let size = 0;
    let n = 0;
    for (const part of this.parts) for (let i = 0; i < part.length && n < 4; i++, n++) size = size * 256 + part[i];
    return size;
  }

  // The first `n` bytes held, copied only when they span chunks.
  private take(n: number): Uint8Array {
    this.held -= n;
    const first = this.parts[0];
    if (first.length >= n) {
      if (first.length === n) this.parts.shift();
      else this.parts[0] = first.subarray(n);
      return first.subarray(0, n);
    }
    const out = new Uint8Array(n);
    for (let at = 0; at < n;) {
      const part = this.parts[0];
      const k = Math.min(part.length, n - at);
      out.set(part.subarray(0, k), at);
      at += k;
      if (k === part.length) this.parts.shift();
      else this.parts[0] = part.subarray(k);
    }
    return out;
  }
}
