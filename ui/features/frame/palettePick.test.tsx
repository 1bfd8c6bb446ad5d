import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Overlays } from "./useOverlays";
import type { Selection } from "./useSelection";
import { usePalettePick } from "./usePalettePick";

describe("a palette pick", () => {
  it.each([
    ["New agent", undefined],
    ["New agent in a project", "/home/ann/code/notes-api"],
  ])("%s opens the New agent dialog on that folder", (_, cwd) => {
    const openNewAgent = vi.fn();
    const overlays = { openNewAgent } as unknown as Overlays;
    const { result } = renderHook(() => usePalettePick({} as Selection, overlays, vi.fn(), vi.fn()));
    result.current({ kind: "new-agent", cwd });
    expect(openNewAgent).toHaveBeenCalledOnce();
    expect(openNewAgent.mock.calls[0][0]).toBe(cwd);
  });
});
