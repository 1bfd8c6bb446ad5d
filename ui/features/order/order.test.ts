import { describe, expect, it } from "vitest";
import type { AgentRow } from "../agents";
import {
  arrange,
  createSpace,
  derive,
  keepInStep,
  moveAgent,
  moveGroupTo,
  moveTop,
  normaliseOrder,
  place,
  placeAgents,
  removeSpace,
  renameKey,
  reorderSubset,
  reset,
  SPACE_COLORS,
  suggestions,
  topKeys,
  type SidebarOrder,
} from "./order";

const row = (id: string, cwd: string, name = id): AgentRow => ({
  id,
  name,
  project: cwd.split("/").pop()!,
  cwd,
  attachable: false,
  live: true,
  status: "idle",
  session: { sessionId: id, cwd, name },
});
const ROWS = [row("a1", "/r/web-app"), row("a2", "/r/web-app"), row("b1", "/r/web_api"), row("c1", "/r/core")];
const start = (): SidebarOrder => normaliseOrder(null);
const flatIds = (o: SidebarOrder) => derive(o, ROWS).flat.map((r) => r.id);
const synced = (o: SidebarOrder) => keepInStep(o, derive(o, ROWS).groups);

describe("sidebar order", () => {
  it.each<[string[], string[], string[]]>([
    [
      ["a", "b", "c", "d"],
      ["c", "a"],
      ["c", "b", "a", "d"],
    ],
    [
      ["a", "b"],
      ["b", "x", "a"],
      ["b", "x", "a"],
    ],
    [[], ["x"], ["x"]],
  ])("reorderSubset(%j, %j)", (stored, partial, want) => expect(reorderSubset(stored, partial)).toEqual(want));

  it("groups by folder, sorts by label, records keys once and keeps the record when nothing changes", () => {
    expect(derive(start(), ROWS).groups.map((g) => g.label)).toEqual(["core", "web_api", "web-app"]);
    const o = synced(start());
    expect(o.projects).toEqual(["/r/core", "/r/web_api", "/r/web-app"]);
    expect(o.agents["/r/web-app"]).toEqual(["a1", "a2"]);
    expect(synced(o)).toBe(o);
  });

  it("moves top-level entries and agents inside a slot", () => {
    let o = synced(start());
    o = moveTop(o, derive(o, ROWS).tree, "/r/web-app", "/r/core");
    expect(flatIds(o)).toEqual(["a1", "a2", "c1", "b1"]);
    o = moveAgent(o, derive(o, ROWS).groups, "/r/web-app", 0, 1);
    expect(flatIds(o).slice(0, 2)).toEqual(["a2", "a1"]);
    expect(moveAgent(o, derive(o, ROWS).groups, "nope", 0, 1)).toBe(o);
  });

  it("migrates an id to the agent's name and follows a rename", () => {
    let o = synced(start());
    const named = [row("a1", "/r/web-app", "alpha"), ...ROWS.slice(1)];
    o = keepInStep(o, derive(o, named).groups);
    expect(o.agents["/r/web-app"]).toEqual(["alpha", "a2"]);
    o = renameKey(o, named[0], "alpha", "omega");
    expect(o.agents["/r/web-app"]).toEqual(["omega", "a2"]);
  });

  it("creates, places, arranges and deletes projects", () => {
    let o = synced(start());
    o = createSpace(o, "Web", ["/r/web-app", "/r/web_api"], "/r/web_api", "s1");
    expect(topKeys(derive(o, ROWS).tree)).toEqual(["/r/core", "space:s1"]);
    o = arrange(o, "s1", ["/r/web-app", "/r/web_api"]);
    expect(flatIds(o)).toEqual(["c1", "a1", "a2", "b1"]);
    // A single agent moved out shows its group in two places.
    o = placeAgents(o, "/r/web-app", ["a2"], "");
    expect(derive(o, ROWS).groups.map((g) => g.slot)).toEqual([
      "/r/core",
      "s1\u0001/r/web-app",
      "s1\u0001/r/web_api",
      "/r/web-app",
    ]);
    o = placeAgents(o, "/r/web-app", ["a2"], "s1");
    expect(o.placed).toEqual({});
    o = place(o, "/r/web_api", null, "/r/core");
    expect(topKeys(derive(o, ROWS).tree)[0]).toBe("/r/web_api");
    o = placeAgents(o, "/r/web-app", ["a1"], "");
    o = removeSpace(o, "s1");
    expect(o.spaces).toEqual([]);
    expect(o.placed).toEqual({ "/r/web-app\u0000a1": "" });
    expect(topKeys(derive(o, ROWS).tree)).toEqual(["/r/web_api", "/r/core", "/r/web-app"]);
  });

  it("moves a whole group, or only its placed agents, and back out right below the project", () => {
    let o = createSpace(synced(start()), "P", [], "/r/core", "s1");
    const slot = (key: string) => derive(o, ROWS).groups.find((g) => g.slot === key)!;
    o = moveGroupTo(o, derive(o, ROWS).tree, slot("/r/web-app"), "s1");
    expect(o.spaces![0].members).toEqual(["/r/web-app"]);
    o = placeAgents(o, "/r/web-app", ["a2"], "");
    o = moveGroupTo(o, derive(o, ROWS).tree, slot("/r/web-app"), "s1");
    expect(o.placed).toEqual({});
    o = moveGroupTo(o, derive(o, ROWS).tree, slot("s1\u0001/r/web-app"), "");
    expect(topKeys(derive(o, ROWS).tree)).toEqual(["space:s1", "/r/web-app", "/r/core", "/r/web_api"]);
  });

  // Ids recorded before the agents had names, repeated ids and a name equal to
  // another agent's id: each id becomes its key once, in the place it held.
  it.each<[string, string[], [string, string][], string[]]>([
    [
      "repeated id",
      ["a1", "a1", "a2"],
      [
        ["a1", "alpha"],
        ["a2", "a2"],
      ],
      ["alpha", "a1", "a2"],
    ],
    [
      "name taken by a stored id",
      ["a1", "a2"],
      [
        ["a1", "a2"],
        ["a2", "beta"],
      ],
      ["a1", "beta", "a2"],
    ],
    [
      "id freed by an earlier row",
      ["a1", "a2"],
      [
        ["a2", "zed"],
        ["a1", "a2"],
      ],
      ["a2", "zed"],
    ],
  ])("migrates stored ids to keys: %s", (_, stored, named, want) => {
    const rows = named.map(([id, name]) => row(id, "/r/web-app", name));
    const o = { ...start(), agents: { "/r/web-app": stored } };
    const group = { key: "/r/web-app", label: "web-app", agents: rows, slot: "/r/web-app" };
    expect(keepInStep(o, [group]).agents["/r/web-app"]).toEqual(want);
  });

  it("places a new agent where all of its group's placed agents sit", () => {
    let o = synced(createSpace(synced(start()), "P", [], undefined, "s1"));
    o = placeAgents(o, "/r/web-app", ["a1", "a2"], "s1");
    const more = [...ROWS, row("a3", "/r/web-app")];
    o = keepInStep(o, derive(o, more).groups);
    expect(o.placed?.["/r/web-app\u0000a3"]).toBe("s1");
  });

  it("resets to the projects alone and picks colours in order, then by count", () => {
    let o = createSpace(synced(start()), "P", [], undefined, "s1");
    o = reset(o);
    expect(o).toMatchObject({ projects: ["space:s1"], agents: {} });
    for (let i = 0; i < 17; i++) o = createSpace(o, `n${i}`, [], undefined, `x${i}`);
    expect(o.spaces!.slice(0, 17).map((s) => s.color)).toEqual(SPACE_COLORS);
    expect(o.spaces![17].color).toBe(SPACE_COLORS[17 % 17]);
  });

  it("suggests a project for groups sharing a leading word until declined or taken", () => {
    const o = synced(start());
    const tree = derive(o, ROWS).tree;
    expect(suggestions(o, tree)).toEqual([
      { name: "Web", keys: ["/r/web_api", "/r/web-app"], labels: ["web_api", "web-app"] },
    ]);
    expect(suggestions({ ...o, dismissed: ["web"] }, tree)).toEqual([]);
    expect(suggestions(createSpace(o, "web", []), tree)).toEqual([]);
  });

  it("tells a worktree's group from its main checkout's when both carry the project's name", () => {
    const tree = (rows: AgentRow[]) => derive(start(), rows).groups.map((g) => g.label);
    const recorded = (r: AgentRow, project: string) => ({ ...r, project, session: { ...r.session!, project } });
    const main = recorded(row("m", "/r/acme-api"), "acme-api");
    const worktree = recorded(row("w", "/r/acme-api/.claude/worktrees/fix-login"), "acme-api");
    expect(tree([main, worktree])).toEqual(["acme-api", "acme-api · fix-login"]);
    expect(tree([worktree])).toEqual(["acme-api"]);
  });

  it("names a repository's group after the repository, whichever of its rows comes first", () => {
    // Records of a repository and of its worktree: the plugin gives both the main
    // checkout as root; an older plugin left `project` out of them.
    const inRepo = (id: string, cwd: string, project?: string): AgentRow => ({
      ...row(id, cwd),
      project: project ?? cwd.split("/").pop()!,
      session: { sessionId: id, cwd, name: id, repo: { root: "/r/webshop" }, ...(project ? { project } : {}) },
    });
    const label = (rows: AgentRow[]) => derive(start(), rows).groups.map((g) => g.label);
    for (const project of ["webshop", undefined]) {
      const main = inRepo("s1", "/r/webshop", project);
      const tree = inRepo("cart-tests", "/r/webshop/.claude/worktrees/cart-tests", project);
      expect(label([main, tree])).toEqual(["webshop"]);
      expect(label([tree, main])).toEqual(["webshop"]);
    }
    // A folder outside any repository, known only from claude's list, keeps its folder's name.
    expect(label([{ ...row("x", "/r/scratch"), session: undefined }])).toEqual(["scratch"]);
  });
});
