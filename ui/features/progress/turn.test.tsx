import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../../shell/commands";
import {
  CompactProgress,
  estimateTurnProgress,
  isBusy,
  jobProgress,
  ProgressSection,
  tailLines,
  updateTail,
  type ProgressSession,
} from ".";

vi.mock("../../shell/commands", () => ({ invoke: vi.fn(() => new Promise(() => {})) }));
afterEach(cleanup);

const NOW = 10_000_000;
const MIN = 60_000;
const working = (over: Partial<ProgressSession> = {}): ProgressSession => ({
  status: "working",
  turn: { startedAt: NOW - 5 * MIN, progress: [] },
  ...over,
});

describe("turn estimate", () => {
  it("shows nothing for the first ten seconds", () => {
    expect(estimateTurnProgress(working({ turn: { startedAt: NOW - 9_000 } }), NOW)).toBeNull();
    expect(estimateTurnProgress(working({ turn: { startedAt: NOW - 10_000 } }), NOW)?.elapsed).toBe("10s");
  });

  it("counts tasks, takes the step from reports, and pauses while waiting", () => {
    const tasks = [
      { status: "completed", subject: "a" },
      { status: "in_progress", subject: "b", activeForm: "Doing b" },
      { status: "pending", subject: "c" },
    ];
    const t = estimateTurnProgress(working({ tasks }), NOW);
    expect(t).toMatchObject({ steps: { done: 1, total: 3 }, step: "Doing b" });
    expect(t?.percent).toBeCloseTo(33.33, 1);
    const reports = [
      { percent: 30, at: NOW - 40_000, step: "reading" },
      { percent: 90, at: NOW - 20_000, step: "writing" },
    ];
    expect(
      estimateTurnProgress(working({ tasks, turn: { startedAt: NOW - 5 * MIN, progress: reports } }), NOW),
    ).toMatchObject({
      percent: 90,
      reported: true,
      step: "writing",
      eta: "finishing up",
    });
    const waiting = estimateTurnProgress(
      { ...working({ turn: { startedAt: NOW - 5 * MIN, progress: reports } }), status: "waiting" },
      NOW,
    );
    expect(waiting?.paused).toBe(true);
    expect(waiting?.eta).toBeUndefined();
  });

  it("falls back to past durations, or marks a turn that outlasts them", () => {
    const past = Array.from({ length: 12 }, (_, i) => (6 + i) * MIN);
    expect(estimateTurnProgress(working(), NOW, past)).toMatchObject({ usual: true });
    expect(estimateTurnProgress(working(), NOW, Array(30).fill(MIN))).toMatchObject({ long: true });
  });

  it("follows the slowest reporting sub-agent when no turn runs", () => {
    const s: ProgressSession = {
      status: "idle",
      subagents: [
        {
          id: "1",
          status: "running",
          startedAt: NOW - MIN,
          description: "first",
          progress: [{ percent: 70, at: NOW - 1000 }],
        },
        {
          id: "2",
          status: "running",
          startedAt: NOW - 2 * MIN,
          description: "second",
          progress: [{ percent: 20, at: NOW - 1000, step: "scan" }],
        },
        { id: "3", status: "completed", startedAt: NOW - 9 * MIN },
      ],
    };
    expect(estimateTurnProgress(s, NOW)).toMatchObject({ agents: 2, elapsed: "2m 00s", step: "scan", percent: 20 });
    expect(isBusy(s)).toBe(true);
    expect(isBusy({ ...s, status: "ended" })).toBe(false);
  });
});

describe("background commands", () => {
  it("cleans control sequences and carriage-return redraws from output", () => {
    expect(tailLines("\x1b[2K\x1b[1;32mbuild\x1b[0m\r 10%\r 20%\r  \nnext\n\n")).toBe("20%\nnext");
  });

  it("lists running, stopped and failed commands until ten minutes after they end", () => {
    const s: ProgressSession = {
      jobs: [
        { id: "r", label: "tests", status: "running", output: "/o", startedAt: NOW - MIN },
        { id: "k", status: "killed", startedAt: NOW - 5 * MIN, endedAt: NOW - MIN },
        { id: "f", status: "failed", exitCode: 2, startedAt: NOW - 5 * MIN, endedAt: NOW - 9 * MIN },
        { id: "old", status: "failed", startedAt: NOW - 20 * MIN, endedAt: NOW - 10 * MIN },
        { id: "done", status: "completed", output: "/d" },
      ],
    };
    let entry = updateTail(
      undefined,
      { path: "/o", tail: "step 3/10 at 45%\n", size: 10, modifiedAt: NOW - 3000 },
      NOW - 3000,
    );
    entry = updateTail(entry, { path: "/o", tail: "step 3/10 at 45%\n", size: 10 }, NOW);
    expect(entry.seen.grewAt).toEqual([NOW - 3000]);
    const list = jobProgress(s, new Map([["/o", entry]]), NOW);
    expect(list.map((j) => [j.id, j.failed, j.count])).toEqual([
      ["r", undefined, "3/10"],
      ["k", "stopped", undefined],
      ["f", "failed (exit 2)", undefined],
    ]);
    expect(list[0]).toMatchObject({ label: "tests", percent: 30, line: "step 3/10 at 45%" });
  });

  it("says a command stalled when its output stops growing", () => {
    let entry = updateTail(undefined, { path: "/o", tail: "x", size: 1, modifiedAt: NOW - 10 * MIN }, NOW);
    entry = updateTail(entry, { path: "/o", tail: "x", size: 2, modifiedAt: NOW - 9.9 * MIN }, NOW);
    entry = updateTail(entry, { path: "/o", tail: "x", size: 3, modifiedAt: NOW - 9.8 * MIN }, NOW);
    const [j] = jobProgress(
      { jobs: [{ id: "r", status: "running", output: "/o", startedAt: NOW - 11 * MIN }] },
      new Map([["/o", entry]]),
      NOW,
    );
    expect(j.stalled).toBe("no output for 9m");
  });
});

describe("progress section", () => {
  it("shows a waiting agent as waiting for the user, without an eta", () => {
    render(
      <ProgressSection
        session={{
          ...working({ turn: { startedAt: NOW - 5 * MIN, progress: [{ percent: 40, at: NOW - 1000 }] } }),
          status: "waiting",
        }}
        now={NOW}
      />,
    );
    expect(screen.getByText("Waiting for you")).toBeTruthy();
    expect(screen.getByText("40%")).toBeTruthy();
    expect(screen.queryByText(/left/)).toBeNull();
  });
});

describe("sidebar line", () => {
  const idle = (over: Partial<ProgressSession> = {}): ProgressSession => ({ status: "idle", cwd: "/w/idle", ...over });
  it.each<[string, ProgressSession, RegExp | null]>([
    [
      "a working turn with a report",
      working({
        cwd: "/w/busy",
        turn: { startedAt: NOW - 5 * MIN, progress: [{ percent: 40, at: NOW - 1000, step: "Reading" }] },
      }),
      /Reading.*40%/,
    ],
    [
      "an idle agent's finished turn",
      idle({ lastTurn: { startedAt: NOW - 3 * MIN, endedAt: NOW - MIN } }),
      /^Done in 2m 00s$/,
    ],
    [
      "an idle agent stopped part way",
      idle({ lastTurn: { startedAt: NOW - 3 * MIN, endedAt: NOW - MIN, percent: 40 } }),
      /^Stopped at 40%/,
    ],
    ["an idle agent without a last turn", idle(), null],
  ])("%s", (_, session, text) => {
    vi.mocked(invoke).mockClear();
    const { container } = render(<CompactProgress session={session} now={NOW} />);
    const line = container.querySelector("[data-progress]");
    if (text) expect(line?.textContent).toMatch(text);
    else expect(line).toBeNull();
    // Every sidebar row has this line: only a busy one may ask the core for anything.
    const asked = vi.mocked(invoke).mock.calls.map((c) => c[0]);
    expect(asked).toEqual(session.status === "working" ? ["turn_history"] : []);
  });
});
