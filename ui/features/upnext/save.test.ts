import { beforeEach, describe, expect, it, vi } from "vitest";
import { addItem, moveItem, newItemId, removeItem, reorderItems, saveQueueEdit, type Queue } from "./save";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
beforeEach(() => invoke.mockReset().mockResolvedValue(null));

const q = (...ids: string[]): Queue => ({ v: 1, paused: false, items: ids.map((id) => ({ id, text: id })) });

describe("saving a queue", () => {
  it("edits the newest queue, keeping an item the core added after the view was drawn", async () => {
    let latest = q("a", "b");
    const current = () => latest;
    latest = q("a", "b", "core-added");
    await saveQueueEdit("s", current, removeItem("a"));
    expect(invoke).toHaveBeenCalledWith("queue_save", { sessionId: "s", queue: q("b", "core-added") });
  });

  it("starts from the empty queue when the session has none", async () => {
    await saveQueueEdit("s", () => null, addItem({ id: "x", text: "x" }));
    expect(invoke.mock.calls[0][1].queue).toEqual(q("x"));
  });

  it.each([
    ["c", 0, ["c", "a", "b"]],
    ["a", 9, ["b", "c", "a"]],
    ["z", 0, ["a", "b", "c"]],
  ])("moves %s to %i", (id, to, order) => {
    expect(moveItem(id, to)(q("a", "b", "c")).items.map((i) => i.id)).toEqual(order);
  });

  it.each([
    [0.5, "q_i0000000"],
    [0.123456789, "q_4fzzzxjy"],
  ])("item id from %f", (r, id) => expect(newItemId(() => r)).toBe(id));

  it("a drop keeps the sent items after the reordered pending ones, and an item it did not list", () => {
    expect(reorderItems(["c", "a"])(q("sent", "a", "c", "core-added")).items.map((i) => i.id)).toEqual([
      "c",
      "a",
      "sent",
      "core-added",
    ]);
  });
});
