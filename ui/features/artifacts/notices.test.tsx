// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Artifact } from "./model";
import { useArtifactNotices } from "./notices";

vi.mock("../../shell/commands", () => ({ invoke: vi.fn() }));

const art = (sessionId: string, id: string, title: string, ...ns: number[]): Artifact => ({
  sessionId,
  id,
  title,
  versions: ns.map((n) => ({ n, file: `v${n}.md`, createdAt: n })),
});

describe("new-artifact notices", () => {
  it("learn the versions at the first load, then announce what grows in the agents shown", () => {
    const announce = vi.fn();
    const open = vi.fn();
    const { rerender } = renderHook(
      ({ list, loaded }: { list: Artifact[]; loaded: boolean }) =>
        useArtifactNotices(list, loaded, ["s1"], announce, open),
      { initialProps: { list: [art("s1", "plan", "Plan", 1)], loaded: false } },
    );
    rerender({ list: [art("s1", "plan", "Plan", 1)], loaded: true });
    expect(announce).not.toHaveBeenCalled();

    rerender({
      loaded: true,
      list: [
        art("s1", "plan", "Plan", 1, 2),
        art("s1", "notes", "Release notes", 1),
        art("s2", "elsewhere", "Not shown", 1),
      ],
    });
    expect(announce.mock.calls.map((c) => c[0])).toEqual([
      "New version of “Plan” (v2)",
      "New artifact: “Release notes”",
    ]);
    announce.mock.calls[1][1]();
    expect(open).toHaveBeenCalledWith("s1", "notes");

    // An unchanged list says nothing more.
    announce.mockClear();
    rerender({ loaded: true, list: [art("s1", "plan", "Plan", 1, 2), art("s1", "notes", "Release notes", 1)] });
    expect(announce).not.toHaveBeenCalled();
  });
});
