import { describe, expect, it } from "vitest";
import { StreamFrames } from "./streamFrames";

// The body as the core writes it: each text's UTF-8 length in 4 bytes, then its bytes.
function body(texts: string[]): Uint8Array {
  const encoded = texts.map((t) => new TextEncoder().encode(t));
  const out = new Uint8Array(encoded.reduce((n, e) => n + 4 + e.length, 0));
  let at = 0;
  for (const e of encoded) {
    new DataView(out.buffer).setUint32(at, e.length);
    out.set(e, at + 4);
    at += 4 + e.length;
  }
  return out;
}

function read(bytes: Uint8Array, cuts: number[]): { texts: string[]; partial: boolean } {
  const frames = new StreamFrames();
  const texts: string[] = [];
  const edges = [0, ...cuts, bytes.length];
  for (let i = 1; i < edges.length; i++) frames.push(bytes.subarray(edges[i - 1], edges[i]), (t) => texts.push(t));
  return { texts, partial: frames.partial };
}

describe("output stream frames", () => {
  // Numbered texts, one with characters of two to four bytes (cut inside them too),
  // one whose length takes two bytes, one empty.
  const texts = ["0", "1 é漢😀", `2 ${"x".repeat(300)}`, "", "4"];
  const bytes = body(texts);

  it("gives every message whole and in order, however the body is cut", () => {
    for (let i = 0; i <= bytes.length; i++) {
      expect(read(bytes, [i])).toEqual({ texts, partial: false });
      for (let j = i; j <= bytes.length; j += 7) expect(read(bytes, [i, j])).toEqual({ texts, partial: false });
    }
    const everyByte = Array.from({ length: bytes.length }, (_, i) => i);
    expect(read(bytes, everyByte)).toEqual({ texts, partial: false });
  });

  it("says when the body ended inside a message, having given the messages before it", () => {
    let complete = 0;
    for (let end = 0; end < bytes.length; end++) {
      if (end === body(texts.slice(0, complete + 1)).length) complete++;
      const { texts: got, partial } = read(bytes.subarray(0, end), [end >> 1]);
      expect(got).toEqual(texts.slice(0, complete));
      expect(partial).toBe(end !== body(texts.slice(0, complete)).length);
    }
  });

  it("reads a length over 64 KiB", () => {
    const big = "y".repeat(70_000);
    expect(read(body([big, "after"]), [2, 65_536])).toEqual({ texts: [big, "after"], partial: false });
  });
});
