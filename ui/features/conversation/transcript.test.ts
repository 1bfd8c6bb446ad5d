import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createTranscriptStore, followTranscript, formatTurnDuration, turnTiming, type Turn } from "./transcript";
import { useTranscript } from "./useTranscript";
import { emit as emitEvent, invoke, listenerCount, resetBridge } from "../../shell/testBridge";

vi.mock("../../shell/commands", () => import("../../shell/testBridge").then((m) => m.commandsModule));
vi.mock("../../shell/events", () => import("../../shell/testBridge").then((m) => m.eventsModule));

const turn = (index: number, reply = ""): Turn => ({ index, prompt: `p${index}`, reply });
const update = (from: number, turns: Turn[], sessionId = "s") => ({ sessionId, from, turns, tasks: [], found: true });
const emit = (p: unknown) => emitEvent(null, p);
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  resetBridge();
});

describe("following a transcript", () => {
  it("applies updates that arrive during the first read after it, in order, and appends or replaces by from", async () => {
    let answer!: (v: unknown) => void;
    invoke.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const store = createTranscriptStore();
    followTranscript("s", "/w", store);
    expect(listenerCount()).toBe(1); // listening before the read is asked for
    emit(update(2, [turn(2, "a")]));
    emit(update(2, [turn(2, "ab"), turn(3)]));
    emit(update(0, [turn(0)], "other"));
    answer(update(0, [turn(0), turn(1)]));
    await flush();
    expect(store.get().turns.map((t) => [t.index, t.reply])).toEqual([
      [0, ""],
      [1, ""],
      [2, "ab"],
      [3, ""],
    ]);
    emit(update(3, [turn(3, "x")]));
    emit(update(1, [turn(1, "y")]));
    expect(store.get().turns.map((t) => [t.index, t.reply])).toEqual([
      [0, ""],
      [1, "y"],
    ]);
    expect(store.get().loading).toBe(false);
  });

  it("passes over a kept update older than the first read", async () => {
    let answer!: (v: unknown) => void;
    invoke.mockReturnValueOnce(new Promise((r) => (answer = r)));
    const store = createTranscriptStore();
    followTranscript("s", "/w", store);
    emit(update(0, [turn(0)]));
    answer(update(0, [turn(0), turn(1), turn(2)]));
    await flush();
    expect(store.get().turns).toHaveLength(3);
  });

  it("shows a failed read as not found, still applies later updates, and closes without applying late ones", async () => {
    invoke.mockRejectedValueOnce("no such session").mockResolvedValue(null);
    const store = createTranscriptStore();
    const stop = followTranscript("s", "/w", store);
    await flush();
    expect(store.get()).toMatchObject({ found: false, loading: false, turns: [] });
    emit(update(0, [turn(0)]));
    expect(store.get()).toMatchObject({ found: true, turns: [turn(0)] });
    stop();
    expect(invoke).toHaveBeenLastCalledWith("transcript_close", { sessionId: "s" });
    expect(listenerCount()).toBe(0);
  });
});

describe("a transcript the session writes after a view opened it", () => {
  it("is opened again once the session record says it exists", async () => {
    let written = false;
    invoke.mockImplementation((cmd: string) =>
      cmd !== "transcript_open"
        ? Promise.resolve(null)
        : written
          ? Promise.resolve(update(0, [turn(0)], "n"))
          : Promise.reject("no transcript"),
    );
    const { result, rerender } = renderHook(({ exists }) => useTranscript("n", "/w", exists), {
      initialProps: { exists: false },
    });
    await act(flush);
    expect(result.current).toMatchObject({ found: false, loading: false });
    written = true;
    rerender({ exists: true });
    await act(flush);
    expect(result.current).toMatchObject({ found: true, turns: [turn(0)] });
  });
});

describe("turn duration", () => {
  it.each([
    [{}, ""],
    [{ at: "2025-01-01T00:00:00Z", endAt: "2025-01-01T00:00:00Z" }, ""],
    [{ at: "2025-01-01T00:00:00Z", endAt: "2025-01-01T00:00:00.600Z" }, "1s"],
    [{ at: "2025-01-01T00:00:00Z", endAt: "2025-01-01T00:00:42Z" }, "42s"],
    [{ at: "2025-01-01T00:00:00Z", endAt: "2025-01-01T00:01:15Z" }, "1m 15s"],
    [{ at: "2025-01-01T00:00:00Z", endAt: "2025-01-01T01:00:05Z" }, "60m 5s"],
  ])("%o → %s", (t, out) => expect(formatTurnDuration(t)).toBe(out));

  // A running turn's last entry is no end: it says how long it has run until now.
  it.each([
    [false, { at: "2025-01-01T00:00:00Z", endAt: "2025-01-01T00:00:15Z" }, "took 15s"],
    [false, {}, ""],
    [true, { at: "2025-01-01T00:00:00Z", endAt: "2025-01-01T00:00:15Z" }, "running for 1m 5s"],
    [true, {}, "running"],
  ])("live %s, %o → %s", (live, t, out) => expect(turnTiming(t, live, Date.parse("2025-01-01T00:01:05Z"))).toBe(out));
});
