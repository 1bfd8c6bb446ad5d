import { describe, expect, it } from "vitest";
import type { AgentRow } from "../agents";
import { makeRow } from "../agents/testing";
import { readFolded, readSort, recentOrder, toggleFolded } from "./prefs";

const mem = (init: Record<string, string> = {}): Storage => {
  const m = new Map(Object.entries(init));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) } as Storage;
};
const row = (id: string, status: AgentRow["status"], at: number) =>
  makeRow(id, status, { session: { sessionId: id, cwd: "/", startedAt: at } });

describe("sidebar preferences", () => {
  it.each<[Record<string, string>, string]>([
    [{}, "order"],
    [{ "korvane.sidebar.sort": "recent" }, "recent"],
    [{ "korvane.sidebar.sort": "RECENT" }, "order"],
  ])("sort from %j", (init, want) => expect(readSort(mem(init))).toBe(want));

  it("folds and unfolds, and survives broken storage", () => {
    const s = mem({ "korvane.sidebar.folded": "{not json" });
    let f = readFolded(s);
    f = toggleFolded(f, "/a", s);
    expect([...readFolded(s)]).toEqual(["/a"]);
    toggleFolded(f, "/a", s);
    expect([...readFolded(s)]).toEqual([]);
  });

  it("orders recent rows: waiting first, ended last, newest activity first", () => {
    const rows = [row("old", "idle", 1), row("end", "ended", 9), row("new", "working", 5), row("wait", "waiting", 0)];
    expect(recentOrder(rows).map((r) => r.id)).toEqual(["wait", "new", "old", "end"]);
  });
});
