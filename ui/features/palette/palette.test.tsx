import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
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

afterEach(cleanup);

describe("the command palette", () => {
  it("an Enter typed before the window list came picks the first hit once it comes", async () => {
    let answer: (w: unknown[]) => void = () => {};
    invoke.mockImplementation(() => new Promise((r) => (answer = r)));
    const onPick = vi.fn();
    const view = render(
      <CommandPalette
        initialQuery="invoices"
        sources={{ rows: [ROW], artifacts: [], queues: {}, groups: [] }}
        label="Main"
        onClose={() => {}}
        onPick={onPick}
      />,
    );
    fireEvent.keyDown(view.getByPlaceholderText("Search windows, agents, prompts, artifacts…"), { key: "Enter" });
    expect(onPick).not.toHaveBeenCalled();
    await act(async () => answer([]));
    // The list's code may come after the windows do: the Enter waits for both.
    await waitFor(() => expect(onPick).toHaveBeenCalled());
    expect(onPick).toHaveBeenCalledTimes(1);
    expect(JSON.stringify(onPick.mock.calls[0][0])).toContain("a1");
  });

  it("keeps what is typed before its list is drawn, and ranks the list by it", async () => {
    invoke.mockResolvedValue([]);
    const other: AgentRow = { ...ROW, id: "a2", name: "deploy website", project: "site", cwd: "/w/site" };
    const view = render(
      <CommandPalette
        initialQuery=""
        sources={{ rows: [ROW, other], artifacts: [], queues: {}, groups: [] }}
        label="Main"
        onClose={() => {}}
        onPick={() => {}}
      />,
    );
    const field = view.getByPlaceholderText("Search windows, agents, prompts, artifacts…") as HTMLInputElement;
    fireEvent.change(field, { target: { value: "deploy" } });
    expect(field.value).toBe("deploy");
    await view.findByText("deploy website");
    expect(view.queryByText("review invoices")).toBeNull();
  });
});
