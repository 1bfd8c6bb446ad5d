import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentRow } from "../agents";
import { moveTop } from "./order";
import { createOrderStore } from "./store";

const invoke = vi.fn();
const emitPage = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../../shell/events", () => ({ emitPage: (...a: unknown[]) => emitPage(...a), listen: () => () => {} }));

const row = (id: string, cwd: string): AgentRow => ({
  id,
  name: id,
  project: cwd,
  cwd,
  attachable: false,
  live: true,
  status: "idle",
});

beforeEach(() => {
  invoke.mockReset();
  emitPage.mockReset().mockResolvedValue(undefined);
});

describe("order store", () => {
  it("ignores changes before the load, then saves, announces and logs a failed save", async () => {
    invoke.mockImplementation((cmd: string) =>
      cmd === "order_load"
        ? Promise.resolve({ projects: ["/b"], agents: {} })
        : cmd === "order_save"
          ? Promise.reject("disk full")
          : Promise.resolve(null),
    );
    const store = createOrderStore();
    store.setRows([row("a", "/a"), row("b", "/b")], true);
    store.change((o) => ({ ...o, projects: ["x"] }));
    expect(invoke).not.toHaveBeenCalledWith("order_save", expect.anything());
    store.start();
    await vi.waitFor(() => expect(store.get().ready).toBe(true));
    expect(store.get().flat.map((r) => r.id)).toEqual(["b", "a"]);
    store.change((o, v) => moveTop(o, v.tree, "/a", "/b"));
    expect(store.get().flat.map((r) => r.id)).toEqual(["a", "b"]);
    expect(emitPage).toHaveBeenLastCalledWith("korvane://order", store.get().order);
    await vi.waitFor(() =>
      expect(invoke).toHaveBeenCalledWith("frontend_log", {
        level: "error",
        message: "Could not save the sidebar order: disk full",
      }),
    );
  });
});
