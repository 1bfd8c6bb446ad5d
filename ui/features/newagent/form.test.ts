import { describe, expect, it } from "vitest";
import { recentFolders, repoBusy, slugify, startArgs, type FormState } from ".";

const base: FormState = {
  tool: "claude",
  folder: "/w/shop",
  name: "Fix Login!",
  instruction: "",
  repoRoot: "/w/shop",
  ownWorktree: true,
  startKind: "none",
  startValue: "",
};

describe("new agent arguments", () => {
  it.each([
    ["own worktree", {}, { worktree: "fix-login", from: null, prompt: null }],
    ["outside a repository", { repoRoot: null }, { worktree: null, from: null }],
    [
      "a branch typed",
      { startKind: "branch" as const, startValue: " feat/x " },
      { worktree: null, from: { kind: "branch", value: "feat/x" } },
    ],
    ["a start value of blanks", { startKind: "pr" as const, startValue: "  " }, { worktree: "fix-login", from: null }],
    ["a name left empty", { name: "" }, { worktree: "shop", name: "" }],
    ["an instruction", { instruction: "go" }, { prompt: "go" }],
  ])("%s", (_, over, want) => {
    const r = startArgs({ ...base, ...over });
    expect(r.cmd).toBe("new_agent");
    expect(r.args).toMatchObject(want);
  });

  it("gives Codex a worktree even with a start point chosen", () => {
    expect(startArgs({ ...base, tool: "codex", startKind: "branch", startValue: "x" })).toEqual({
      cmd: "codex_new",
      args: { cwd: "/w/shop", name: "Fix Login!", prompt: null, worktree: "fix-login" },
    });
  });
});

describe("form values", () => {
  it.each([
    ["  Hello, World  ", "hello-world"],
    ["---", ""],
    ["a".repeat(47) + "-b", "a".repeat(47)],
  ])("slug of %s", (text, slug) => expect(slugify(text)).toBe(slug));

  const agent = (cwd: string, project: string, over = {}) => ({ cwd, project, live: true, status: "idle", ...over });
  it("finds a busy repository through a live agent's repository root", () => {
    expect(repoBusy("/w/shop", [agent("/w/shop-wt", "shop", { session: { repo: { root: "/w/shop" } } })])).toBe(true);
    expect(repoBusy("/w/shop", [agent("/w/shop", "shop", { status: "ended" })])).toBe(false);
    expect(repoBusy(null, [agent("/w/shop", "shop")])).toBe(false);
  });

  it.each([
    ["a worktree Claude Code made in the repository", "/w/api/.claude/worktrees/fix", "/w/api"],
    ["a linked worktree beside the repository", "/w/api-search", "/w/api"],
    ["a folder inside the repository", "/w/api/web", "/w/api/web"],
    ["the repository itself", "/w/api", "/w/api"],
  ])("offers the folder of an agent in %s as its repository's when it is a worktree", (_, cwd, folder) => {
    const a = { cwd, project: "api", live: true, status: "idle", session: { repo: { root: "/w/api" } } };
    expect(recentFolders([a])).toEqual([{ folder, label: "api" }]);
  });

  it("lists six recent folders labelled by the last agent's project", () => {
    const agents = ["/a", "/b", "/a", "/c", "/d", "/e", "/f", "/g"].map((f, i) => agent(f, `p${i}`));
    expect(recentFolders(agents)).toEqual([
      { folder: "/a", label: "p2" },
      { folder: "/b", label: "p1" },
      { folder: "/c", label: "p3" },
      { folder: "/d", label: "p4" },
      { folder: "/e", label: "p5" },
      { folder: "/f", label: "p6" },
    ]);
  });
});
