// @vitest-environment jsdom
import { render, screen, within } from "@testing-library/react";
import { afterAll, describe, expect, it, vi } from "vitest";
import { makeRow } from "../agents/testing";
import { inLabel, recentSends, scheduleSummary, viewRows, whenLabel, type QueueItem } from ".";
import { UpNextView } from "./UpNextView";

vi.mock("../../shell/commands", () => ({ invoke: () => Promise.resolve(null) }));

// Local times below are read in this zone, so the texts are fixed.
const zone = process.env.TZ;
process.env.TZ = "America/New_York";
afterAll(() => {
  process.env.TZ = zone;
});

const local = (d: string) => new Date(d).getTime();
const NOW = local("2026-06-03T12:00:00"); // a Wednesday

describe("labels", () => {
  it.each([
    ["2026-06-03T14:05:00", "14:05 today"],
    ["2026-06-04T09:00:00", "09:00 tomorrow"],
    ["2026-06-02T23:59:00", "23:59 yesterday"],
    ["2026-06-06T08:30:00", "08:30 Sat"],
    ["2026-06-10T18:30:00", "18:30 Jun 10"],
  ])("when %s", (at, out) => expect(whenLabel(local(at), NOW)).toBe(out));

  it.each([
    [0, "now"],
    [29_000, "now"],
    [5 * 60_000, "in 5m"],
    [130 * 60_000, "in 2h 10m"],
    [180 * 60_000, "in 3h"],
    [20 * 3_600_000, "in 20h"],
    [72 * 3_600_000, "in 3d"],
  ])("in %i ms", (d, out) => expect(inLabel(NOW + d, NOW)).toBe(out));

  it.each([
    [[], "every day 09:00"],
    [[5, 4, 3, 2, 1], "weekdays 09:00"],
    [[6, 0], "weekends 09:00"],
    [[0, 1, 3], "Mon, Wed, Sun 09:00"],
  ])("schedule %j", (days, out) => expect(scheduleSummary({ time: "09:00", days })).toBe(out));
});

const q = (items: QueueItem[], sent: object[] = [], paused = false) => ({
  queue: { v: 1, paused, items },
  sent: { sessionId: "x", sent },
});

describe("the Up next view", () => {
  const agents = [
    makeRow("a1", "idle", { name: "api", project: "shop" }),
    makeRow("b2", "working", { name: "web", project: "shop" }),
  ];
  const queues = {
    a1: q([
      { id: "t1", text: "later", after: { kind: "time", at: NOW + 3_600_000 } },
      { id: "s1", text: "weekly", after: { kind: "schedule", time: "09:00", days: [9] }, createdAt: NOW },
      { id: "r1", text: "ready one" },
    ]),
    b2: q([
      { id: "t2", text: "sooner", after: { kind: "time", at: NOW + 60_000 } },
      { id: "n1", text: "now please", after: { kind: "time", at: NOW + 9_000_000 }, runNowAt: NOW },
      { id: "w1", text: "after api", after: { kind: "session-idle", sessionId: "a1" } },
      { id: "w2", text: "after web", after: { kind: "session-idle", sessionId: "b2" } },
    ]),
    gone123456: q([{ id: "x1", text: "orphan" }], [{ id: "old", at: NOW - 3_600_000, text: "sent an hour ago" }]),
  };

  it("orders scheduled items soonest first, a run-now first and a schedule without a next time last", () => {
    const scheduled = viewRows(queues, agents)
      .filter((r) => r.group === "scheduled")
      .sort((a, b) => a.sortKey - b.sortKey);
    expect(scheduled.map((r) => r.item.id)).toEqual(["n1", "t2", "t1", "s1"]);
  });

  it("lists an item waiting on an idle agent as ready", () => {
    const groups = Object.fromEntries(viewRows(queues, agents).map((r) => [r.item.id, r.group]));
    expect([groups.w1, groups.w2, groups.r1]).toEqual(["ready", "waiting", "ready"]);
  });

  it("shows removed agents muted, with their project as Removed", () => {
    const { container } = render(
      <UpNextView queues={queues} agents={agents} now={NOW} onJump={() => {}} onError={() => {}} />,
    );
    const orphan = container.querySelector('[data-queue-item="x1"]') as HTMLElement;
    within(orphan).getByText("agent removed");
    within(orphan).getByTitle("This agent was removed from Korvane; its queue stays until you delete it.");
    expect(screen.getByRole("option", { name: "Removed" })).toBeTruthy();
    expect(container.querySelector("[data-counts]")!.textContent).toBe("8 queued · 4 scheduled");
  });

  it("marks a late send as a catch-up and strikes a failed one; sends alone show only Recently sent", () => {
    const sends = {
      a1: q(
        [],
        [
          { id: "l", at: NOW - 60_000, due: NOW - 13 * 60_000, text: "late" },
          { id: "e", at: NOW - 120_000, text: "failed", error: "no session" },
          { id: "o", at: NOW - 25 * 3_600_000, text: "too old" },
        ],
      ),
    };
    expect(recentSends(sends, NOW).map((s) => s.label)).toEqual(["late", "failed"]);
    const { container } = render(
      <UpNextView queues={sends} agents={agents} now={NOW} onJump={() => {}} onError={() => {}} />,
    );
    expect([...container.querySelectorAll("[data-section]")].map((s) => s.getAttribute("data-section"))).toEqual([
      "sent",
    ]);
    screen.getByText("catch-up for 11:47 today");
    expect(screen.getByText("failed").className).toContain("line-through");
    screen.getByText("no session");
  });

  it("says nothing is queued when no row and no send passes", () => {
    render(<UpNextView queues={{}} agents={agents} now={NOW} onJump={() => {}} onError={() => {}} />);
    screen.getByText("Nothing queued");
  });
});
