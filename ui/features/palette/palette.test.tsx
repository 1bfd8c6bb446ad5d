import { act, fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { buildHits } from "./hits";
import { CommandPalette } from "./CommandPalette";
import type { AgentRow } from "../agents";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

const ROW: AgentRow = {
  id: "a1",
  name: "review invoices",
  project: "billing",
  cwd: "/w/billing",
  attachable: false,
  live: true,
  status: "idle",
};

describe("the command palette", () => {
  it("an Enter typed before the window list came picks the first hit once it comes", async () => {
    let answer: (w: unknown[]) => void = () => {};
    invoke.mockImplementation(() => new Promise((r) => (answer = r)));
    const onPick = vi.fn();
    const view = render(
      <CommandPalette
        initialQuery="invoices"
        hits={buildHits([ROW], [], {}, [])}
        rows={[ROW]}
        label="Main"
        onClose={() => {}}
        onPick={onPick}
      />,
    );
    fireEvent.keyDown(view.getByPlaceholderText("Search windows, agents, prompts, artifacts…"), { key: "Enter" });
    expect(onPick).not.toHaveBeenCalled();
    await act(async () => answer([]));
    expect(onPick).toHaveBeenCalledTimes(1);
    expect(JSON.stringify(onPick.mock.calls[0][0])).toContain("a1");
  });
});
