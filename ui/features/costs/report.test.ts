// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createCostReportStore } from "./report";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => invoke.mockReset());

describe("cost report", () => {
  it.each([
    [4, false],
    [6, true],
  ])("a stored report %i minutes old is shown, refreshed: %s", async (minutes, refreshed) => {
    invoke.mockResolvedValueOnce({ fetchedAt: 0, data: { daily: [] } }).mockResolvedValue({ fetchedAt: 1, data: {} });
    const store = createCostReportStore(() => minutes * 60_000);
    const stop = store.start();
    await flush();
    expect(invoke.mock.calls.some((c) => c[0] === "costs_refresh")).toBe(refreshed);
    expect(store.get().report).not.toBeNull();
    stop();
  });

  it("runs one fetch for two triggers at once and keeps the old report on failure", async () => {
    let fail!: (e: unknown) => void;
    invoke.mockReturnValueOnce(new Promise((_, r) => (fail = r)));
    const store = createCostReportStore();
    store.set({ report: { fetchedAt: 1 }, loading: false, error: null });
    const a = store.refresh();
    const b = store.refresh();
    expect(invoke).toHaveBeenCalledTimes(1);
    fail("ccusage failed");
    await Promise.all([a, b]);
    expect(store.get()).toEqual({ report: { fetchedAt: 1 }, loading: false, error: "ccusage failed" });
  });
});
