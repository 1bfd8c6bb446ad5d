import { describe, expect, it } from "vitest";
import { assignSeriesColors, seriesColor } from "../../shell/format";
import type { AgentRow } from "../agents";
import { agentColors } from "./colors";
import type { SidebarNode } from "./order";

const row = (id: string, project: string) => ({ id, project, name: id }) as AgentRow;

describe("an agent's colour", () => {
  it("is its group's, not its project name's, and its space's inside one", () => {
    // Two checkouts named alike: their groups read "api · work" and "api · personal".
    const tree: SidebarNode[] = [
      { kind: "group", group: { key: "/w/api", label: "api · work", slot: "/w/api", agents: [row("a", "api")] } },
      { kind: "group", group: { key: "/p/api", label: "api · personal", slot: "/p/api", agents: [row("b", "api")] } },
      {
        kind: "space",
        space: { id: "s1", name: "Shop", color: "#ff8800" } as never,
        groups: [{ key: "/w/web", label: "web", slot: "/w/web", agents: [row("c", "web")] }],
      },
    ];
    assignSeriesColors(["api · work", "api · personal", "web"]);
    const colors = agentColors(tree);
    expect(Object.fromEntries(colors)).toEqual({
      a: seriesColor("api · work"),
      b: seriesColor("api · personal"),
      c: "#ff8800",
    });
    expect(colors.get("a")).not.toBe(colors.get("b"));
  });
});
