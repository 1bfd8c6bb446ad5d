import { describe, expect, it } from "vitest";
import type { AgentRow } from "../agents";
import { makeRow } from "../agents/testing";
import { fileName, layoutCandidates, needsList, neighbour, pendingMatch } from "./selection";

const row = (id: string, status: AgentRow["status"] = "idle", cliId?: string) =>
  makeRow(id, status, cliId ? { cli: { sessionId: id, id: cliId } } : {});
const ROWS = [row("aa11", "idle", "job9"), row("bb22", "waiting"), row("cc33", "ended"), row("dd44", "working")];

describe("main window selection", () => {
  it.each<[string, string | undefined]>([
    ["", undefined],
    ["job9", "aa11"],
    ["cc", "cc33"],
    ["zz", undefined],
  ])("a new agent with short id %j selects %s", (short, want) => expect(pendingMatch(ROWS, short)?.id).toBe(want));

  it.each<[string | undefined, 1 | -1, string | undefined]>([
    [undefined, 1, "aa11"],
    [undefined, -1, "dd44"],
    ["aa11", -1, undefined],
    ["dd44", 1, undefined],
    ["bb22", 1, "cc33"],
  ])("from %s step %s gives %s", (cur, step, want) => expect(neighbour(ROWS, cur, step)?.id).toBe(want));

  it("lists waiting rows before rows with unseen artifacts, and busy agents first as candidates", () => {
    expect(needsList(ROWS, new Set(["dd44", "bb22"])).map((r) => r.id)).toEqual(["bb22", "dd44"]);
    expect(layoutCandidates(ROWS)).toEqual(["bb22", "dd44", "aa11"]);
    expect([fileName("/home/me/Downloads/a.zip"), fileName(null)]).toEqual(["a.zip", "the file"]);
  });
});
