import { beforeEach, describe, expect, it, vi } from "vitest";

beforeEach(() => {
  vi.resetModules();
});

describe("diagram renderer", () => {
  it("loads once, strict, and reuses the load", async () => {
    const initialize = vi.fn();
    vi.doMock("mermaid", () => ({ default: { initialize } }));
    const { loadDiagramRenderer } = await import("./diagrams");
    const a = loadDiagramRenderer();
    expect(loadDiagramRenderer()).toBe(a);
    await a;
    expect(initialize).toHaveBeenCalledTimes(1);
    expect(initialize).toHaveBeenCalledWith({ startOnLoad: false, securityLevel: "strict", htmlLabels: false });
  });

  // What a label may smuggle into the drawing, and what must be left of it.
  it.each([
    ['<img src="x" onerror="alert(1)">', "<img"],
    ["<script>alert(1)</script>", "<script"],
    ['<a href="javascript:alert(1)"><text>x</text></a>', "javascript:"],
    ['<foreignObject><div onclick="alert(1)">x</div></foreignObject>', "onclick"],
    ['<rect onload="alert(1)" width="1"/>', "onload"],
  ])("a drawn %s keeps none of it", async (inside, gone) => {
    const { sanitizeDiagram } = await import("./diagrams");
    const out = sanitizeDiagram(
      `<svg xmlns="http://www.w3.org/2000/svg"><style>.n{fill:red}</style><text>label</text><g>${inside}</g></svg>`,
    );
    expect(out).not.toContain(gone);
    expect(out).toContain("<style>.n{fill:red}</style>");
    expect(out).toContain("<text>label</text>");
  });

  it("keeps a failed load failed", async () => {
    vi.doMock("mermaid", () => {
      throw new Error("chunk failed");
    });
    const { loadDiagramRenderer } = await import("./diagrams");
    const first = loadDiagramRenderer();
    await expect(first).rejects.toThrow();
    expect(loadDiagramRenderer()).toBe(first);
  });
});
