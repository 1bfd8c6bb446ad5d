import { describe, expect, it } from "vitest";
import type { AgentRow } from "../agents";
import { createSpace, derive, keepInStep, normaliseOrder, placeAgents, type SidebarOrder } from "../order";
import { dropChange, dropHint, flatItems, groupItemId, rowItemId, spaceItemId } from "./items";

const row = (id: string, cwd: string): AgentRow => ({
  id,
  name: id,
  project: cwd.split("/").pop()!,
  cwd,
  attachable: false,
  live: true,
  status: "idle",
  session: { sessionId: id, cwd, name: id },
});
const ROWS = [row("a1", "/r/api"), row("a2", "/r/api"), row("b1", "/r/web"), row("c1", "/r/core")];

// api and web at top level, then project P holding core; one empty project E.
function setup(): SidebarOrder {
  let o = normaliseOrder(null);
  o = keepInStep(o, derive(o, ROWS).groups);
  o = createSpace(o, "E", [], undefined, "eeeeeeee");
  o = createSpace(o, "P", ["/r/core"], undefined, "pppppppp");
  return { ...o, projects: ["/r/api", "/r/web", "space:pppppppp", "space:eeeeeeee"] };
}
const view = (o: SidebarOrder) => {
  const d = derive(o, ROWS);
  return { ...d, ready: true, order: o, suggestions: [] };
};
const drop = (o: SidebarOrder, from: string, to: string) => {
  const change = dropChange(from, to, view(o).tree);
  return change ? change(o, view(o)) : null;
};
const layout = (o: SidebarOrder) =>
  view(o).tree.map((n) =>
    n.kind === "group"
      ? n.group.agents.map((r) => r.id).join(",")
      : `${n.space.name}[${n.groups.map((g) => g.agents.map((r) => r.id).join(",")).join("|")}]`,
  );

describe("sidebar list items", () => {
  it("flattens the tree; folds hide rows and project bodies; projects know their ends", () => {
    const o = setup();
    const items = flatItems(view(o).tree, new Set(["/r/web"]));
    expect(items.map((i) => `${i.kind}${i.edge ? `:${i.edge}` : ""}`)).toEqual([
      "group",
      "row",
      "row",
      "group",
      "space:first",
      "group:middle",
      "row:last",
      "space:first",
      "empty:last",
    ]);
    expect(
      flatItems(view(o).tree, new Set(["space:pppppppp"]))
        .filter((i) => i.kind === "space")
        .map((i) => i.edge),
    ).toEqual(["only", "first"]);
  });

  it.each<[string, string, string, string[] | null]>([
    [
      "a group onto another top-level group",
      groupItemId("/r/web"),
      groupItemId("/r/api"),
      ["b1", "a1,a2", "P[c1]", "E[]"],
    ],
    ["a group onto a project's header", groupItemId("/r/api"), spaceItemId("eeeeeeee"), ["b1", "P[c1]", "E[a1,a2]"]],
    [
      "a group onto its own project's header: out, right below it",
      groupItemId("pppppppp\u0001/r/core"),
      spaceItemId("pppppppp"),
      ["a1,a2", "b1", "P[]", "c1", "E[]"],
    ],
    [
      "a row onto another project's header: only that row",
      rowItemId("/r/api", 1),
      spaceItemId("pppppppp"),
      ["a1", "b1", "P[c1|a2]", "E[]"],
    ],
    [
      "a row onto a row inside a project",
      rowItemId("/r/web", 0),
      rowItemId("pppppppp\u0001/r/core", 0),
      ["a1,a2", "P[c1|b1]", "E[]"],
    ],
    [
      "a row onto its neighbour: reordered",
      rowItemId("/r/api", 1),
      rowItemId("/r/api", 0),
      ["a2,a1", "b1", "P[c1]", "E[]"],
    ],
    [
      "a project onto a top-level group",
      spaceItemId("eeeeeeee"),
      groupItemId("/r/api"),
      ["E[]", "a1,a2", "b1", "P[c1]"],
    ],
    [
      "a project onto a row inside another project",
      spaceItemId("eeeeeeee"),
      rowItemId("pppppppp\u0001/r/core", 0),
      ["a1,a2", "b1", "E[]", "P[c1]"],
    ],
    ["an item onto itself", groupItemId("/r/api"), groupItemId("/r/api"), null],
    ["a row onto a row of another top-level group: stays", rowItemId("/r/api", 0), rowItemId("/r/web", 0), null],
    ["an unknown slot", groupItemId("/r/gone"), groupItemId("/r/api"), null],
  ])("drop %s", (_, from, to, want) => {
    const got = drop(setup(), from, to);
    expect(got && layout(got)).toEqual(want);
  });

  it("a row placed away moves back out by its project's header", () => {
    const o = placeAgents(setup(), "/r/api", ["a2"], "pppppppp");
    expect(layout(o)).toEqual(["a1", "b1", "P[c1|a2]", "E[]"]);
    const back = drop(o, rowItemId("pppppppp\u0001/r/api", 0), spaceItemId("pppppppp"))!;
    expect(layout(back)).toEqual(["a1,a2", "b1", "P[c1]", "E[]"]);
    expect(back.placed).toEqual({});
  });

  it("project headers hint Move here, or Move out for their own item", () => {
    const tree = view(setup()).tree;
    const core = groupItemId("pppppppp\u0001/r/core");
    expect(dropHint(core, spaceItemId("pppppppp"), tree, "pppppppp")).toBe("Move out");
    expect(dropHint(groupItemId("/r/api"), spaceItemId("pppppppp"), tree, "pppppppp")).toBe("Move here");
    expect(dropHint(groupItemId("/r/api"), spaceItemId("eeeeeeee"), tree, "pppppppp")).toBeNull();
    expect(dropHint(spaceItemId("eeeeeeee"), spaceItemId("pppppppp"), tree, "pppppppp")).toBeNull();
  });
});
