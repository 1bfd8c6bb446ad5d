import { describe, expect, it } from "vitest";
import { displayOrder, droppedOrder, isFolded } from "./blocks";

const BLOCKS = [
  { id: "tasks" },
  { id: "upnext" },
  { id: "prompts" },
  { id: "subagents" },
  { id: "activity", defaultCollapsed: true },
];

describe("inspector blocks", () => {
  it("puts unlisted blocks after the stored order, in their given order", () => {
    expect(displayOrder(BLOCKS, ["prompts", "tasks"]).map((b) => b.id)).toEqual([
      "prompts",
      "tasks",
      "upnext",
      "subagents",
      "activity",
    ]);
  });

  it("stores every displayed id on the first drop", () => {
    const shown = displayOrder(BLOCKS, ["prompts", "tasks"]).map((b) => b.id);
    expect(droppedOrder(["prompts", "tasks"], shown, "activity", "prompts")).toEqual([
      "activity",
      "prompts",
      "tasks",
      "upnext",
      "subagents",
    ]);
  });

  it.each<[Record<string, boolean>, string, boolean]>([
    [{}, "activity", true],
    [{ activity: false }, "activity", false],
    [{ tasks: true }, "tasks", true],
    [{}, "tasks", false],
  ])("folded state from %j for %s", (collapsed, id, want) =>
    expect(
      isFolded(
        BLOCKS.find((b) => b.id === id)!,
        collapsed,
      ),
    ).toBe(want),
  );
});
