import { describe, expect, it } from "vitest";
import { isSoftwareRenderer } from "./gpu";
import { createOutputQueue, QUEUE_MAX, WRITE_MAX } from "./output";

// An emulator stand-in that parses when told to; `tick` ends its task, running
// what the queue scheduled for then.
// `writes` holds the pieces handed over, each run of them joined up to the one
// that asks to hear of its parse; `pieces` holds them as they were handed.
// `unparsed` is what the emulator holds and has not parsed, `most` the most it held.
function rig() {
  const writes: string[] = [];
  const pieces: string[] = [];
  let open = "";
  let parsed: (() => void)[] = [];
  let later: (() => void)[] = [];
  let unparsed = 0;
  let most = 0;
  const queue = createOutputQueue(
    (data, done) => {
      pieces.push(data);
      open += data;
      unparsed += data.length;
      most = Math.max(most, unparsed);
      if (!done) return;
      writes.push(open);
      const size = open.length;
      open = "";
      parsed.push(() => {
        unparsed -= size;
        done();
      });
    },
    (run) => later.push(run),
  );
  const parse = () => {
    const p = parsed;
    parsed = [];
    p.forEach((f) => f());
  };
  const tick = () => {
    const f = later;
    later = [];
    f.forEach((r) => r());
  };
  return { queue, writes, pieces, parse, tick, inFlight: () => parsed.length, unclosed: () => open, most: () => most };
}

describe("terminal output queue", () => {
  it("writes lone output at once", () => {
    const r = rig();
    r.queue.push("a");
    expect(r.writes).toEqual(["a"]);
  });

  it("holds output back while the emulator has a full write unparsed, and hands it over once that is parsed", () => {
    const r = rig();
    const full = "x".repeat(WRITE_MAX);
    r.queue.push(full);
    r.queue.push("b");
    r.queue.push("c");
    expect(r.writes).toEqual([full]);
    expect(r.queue.queued).toBe(2);
    r.parse();
    expect(r.writes).toEqual([full]);
    r.tick();
    expect(r.writes).toEqual([full, "b", "c"]);
    expect(r.queue.queued).toBe(0);
    // Room left beside what is unparsed: the next piece goes at once.
    r.queue.push("d");
    expect(r.writes).toEqual([full, "b", "c", "d"]);
  });

  it("keeps every character in order through a long flood, with a bounded amount unparsed", () => {
    const r = rig();
    let sent = "";
    for (let i = 0; i < 500; i++) {
      // Numbered pieces of many sizes, some near the limit.
      const piece = `${i},`.padEnd(i % 13 === 0 ? WRITE_MAX / 2 : 1 + ((i * 7919) % 5000), ".");
      sent += piece;
      r.queue.push(piece);
      if (i % 7 === 0) r.parse();
      if (i % 11 === 0) r.tick();
    }
    while (r.inFlight() || r.queue.queued) {
      r.parse();
      r.tick();
    }
    expect(r.writes.join("")).toBe(sent);
    expect(r.most()).toBeLessThan(2 * WRITE_MAX);
    expect(r.unclosed()).toBe("");
  });

  it("hands output over in the pieces it arrived in, not joined", () => {
    const r = rig();
    r.queue.push("x".repeat(WRITE_MAX));
    for (const piece of ["b", "é", "漢", "😀"]) r.queue.push(piece);
    r.parse();
    r.tick();
    expect(r.pieces.slice(1)).toEqual(["b", "é", "漢", "😀"]);
  });

  it("is idle again once everything is parsed, so the next echo is not held", () => {
    const r = rig();
    r.queue.push("a");
    r.parse();
    r.tick();
    r.queue.push("b");
    expect(r.writes).toEqual(["a", "b"]);
  });

  it("hands a flood's queued output over as soon as a parse makes room, whatever is waiting", () => {
    const r = rig();
    r.queue.push("x".repeat(64 * 1024));
    r.queue.push("c");
    expect(r.writes).toEqual(["x".repeat(64 * 1024), "c"]);
    r.queue.push("y".repeat(WRITE_MAX));
    r.queue.push("z");
    expect(r.writes.slice(2)).toEqual(["y".repeat(WRITE_MAX)]);
    r.parse();
    r.tick();
    expect(r.writes.slice(3)).toEqual(["z"]);
  });

  it("keeps each write within its limit, splitting a piece larger than it", () => {
    const r = rig();
    const half = "h".repeat(WRITE_MAX / 2);
    r.queue.push("a");
    r.queue.push(half);
    r.queue.push(half);
    r.queue.push("b");
    r.queue.push("c".repeat(WRITE_MAX + 10));
    while (r.inFlight() || r.queue.queued) {
      r.parse();
      r.tick();
    }
    expect(r.writes.map((w) => w.length)).toEqual([1, half.length, half.length, 1, WRITE_MAX, 10]);
    expect(r.writes.join("")).toBe("a" + half + half + "b" + "c".repeat(WRITE_MAX + 10));
  });

  it("drops the oldest output once the emulator is too far behind, keeping the newest", () => {
    const r = rig();
    r.queue.push("first");
    const piece = "p".repeat(QUEUE_MAX / 4);
    for (let i = 0; i < 6; i++) r.queue.push(piece);
    r.queue.push("last");
    expect(r.queue.queued).toBeLessThanOrEqual(QUEUE_MAX);
    while (r.inFlight() || r.queue.queued) {
      r.parse();
      r.tick();
    }
    expect(r.writes.join("").endsWith("p".repeat(1000) + "last")).toBe(true);
  });

  it("tells a waiting reader when the queue is under its limit again, and at once when it already is", async () => {
    const r = rig();
    r.queue.push("a");
    for (let i = 0; i < 4; i++) r.queue.push("x".repeat(WRITE_MAX));
    expect(r.queue.whenBelow(4 * WRITE_MAX)).toBeUndefined();
    let released = false;
    void r.queue.whenBelow(WRITE_MAX)?.then(() => (released = true));
    // Three full writes queued behind the ones in flight, then two, then one: held until then.
    r.parse();
    r.tick();
    await Promise.resolve();
    expect(released).toBe(false);
    r.parse();
    r.tick();
    await Promise.resolve();
    expect(released).toBe(true);
    // Closing lets every waiter go: nothing will be written to wait for.
    r.queue.push("y".repeat(3 * WRITE_MAX));
    const waiting = r.queue.whenBelow(0);
    r.queue.close();
    await expect(waiting).resolves.toBeUndefined();
  });

  it("writes nothing more once closed", () => {
    const r = rig();
    r.queue.push("a".repeat(WRITE_MAX));
    r.queue.push("b");
    r.queue.close();
    r.parse();
    r.tick();
    r.queue.push("c");
    expect(r.writes).toEqual(["a".repeat(WRITE_MAX)]);
    expect(r.queue.queued).toBe(0);
  });
});

describe("software WebGL", () => {
  it.each([
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", true],
    ["llvmpipe (LLVM 15.0.7, 256 bits)", true],
    ["Mesa softpipe", true],
    ["Microsoft Basic Render Driver", true],
    ["ANGLE (NVIDIA, NVIDIA GeForce RTX 3070 Direct3D11 vs_5_0 ps_5_0, D3D11)", false],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false],
    ["Apple M1", false],
  ])("%s", (name, software) => expect(isSoftwareRenderer(name)).toBe(software));
});
