import { describe, expect, it, vi } from "vitest";
import { makeRow } from "../agents/testing";
import { contextItems, paneTabs } from "./AgentPane";

vi.mock("../../shell/commands", () => ({ invoke: vi.fn() }));

describe("agent pane", () => {
  it.each<[string[] | undefined, string[]]>([
    [undefined, ["compact", "compact-focus", "context", "clear"]],
    [["compact"], ["compact", "compact-focus"]],
    [[], []],
  ])("context items for commands %j", (commands, ids) => {
    const r = makeRow("abcdef1234", "idle", { session: { sessionId: "abcdef1234", cwd: "/", commands } });
    expect(contextItems(r, vi.fn(), vi.fn()).map((i) => i.id)).toEqual(ids);
  });

  it("asks before typing /clear", () => {
    const fill = vi.fn().mockResolvedValue(null);
    const confirm = vi.fn();
    const clear = contextItems(makeRow("abcdef1234"), fill, confirm).find((i) => i.id === "clear")!;
    clear.run();
    expect(fill).not.toHaveBeenCalled();
    expect(confirm.mock.calls[0][0]).toMatchObject({ title: "Start abcdef1234 fresh?", action: "Type /clear" });
  });

  it.each<[Parameters<typeof makeRow>[2], string[]]>([
    [{}, ["main", "conversation", "artifacts"]],
    [{ session: { sessionId: "x", cwd: "/", branch: "dev" } }, ["main", "conversation", "artifacts", "changes", "run"]],
    [
      { session: { sessionId: "x", cwd: "/", branch: "dev" }, unplugged: { via: "Cursor" } },
      ["main", "conversation", "artifacts"],
    ],
  ])("tabs for %j", (extra, tabs) => expect(paneTabs(makeRow("x", "idle", extra)).map((t) => t.id)).toEqual(tabs));
});
