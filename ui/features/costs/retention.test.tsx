import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { rangeChoices, shareText, sparkPoints } from "./model";
import { RetentionBanner } from "./CostsParts";

vi.mock("../../shell/commands", () => ({ invoke: vi.fn() }));
afterEach(cleanup);

describe("retention and range", () => {
  it.each([
    [30, ["30d"]],
    [60, ["30d", "60d"]],
    [90, ["30d", "60d", "90d"]],
    [365, ["30d", "60d", "90d", "All"]],
    [null, ["30d", "60d", "90d", "All"]],
  ])("retention %s allows %j", (days, labels) => expect(rangeChoices(days).map(([, l]) => l)).toEqual(labels));

  it("shares and sparklines", () => {
    expect([shareText(0.5, 100), shareText(0, 100), shareText(33.4, 100), shareText(1, 0)]).toEqual([
      "<1",
      "0",
      "33",
      "0",
    ]);
    expect(sparkPoints([0, 0])).toBe("0.0,22.0 84.0,22.0");
    expect(sparkPoints([1, 2, 4], 4, 4)).toBe("0.0,3.0 2.0,2.0 4.0,0.0");
  });

  it("warns when the retention is shorter than the range and confirms a longer one", async () => {
    const onSet = vi.fn(() => Promise.resolve(365));
    render(<RetentionBanner retention={30} range={90} onSet={onSet} />);
    expect(screen.getByText(/deletes its session transcripts after/)).toBeTruthy();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["90 days", "1 year", "10 years"]);
    fireEvent.click(screen.getByText("1 year"));
    expect(screen.getByText(/Transcripts will take more disk space/)).toBeTruthy();
    fireEvent.click(screen.getByText("Confirm"));
    expect(onSet).toHaveBeenCalledWith(365);
  });

  it("asks before shortening and keeps the error of a failed save", async () => {
    const onSet = vi.fn(() => Promise.reject("denied"));
    render(<RetentionBanner retention={365} range={30} onSet={onSet} />);
    fireEvent.click(screen.getByText("Change"));
    fireEvent.click(screen.getByText("30 days"));
    expect(screen.getByText(/cost history past that point is gone for good/)).toBeTruthy();
    fireEvent.click(screen.getByText("Confirm"));
    expect(await screen.findByText("Could not save: denied")).toBeTruthy();
  });
});
