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
    expect(initialize).toHaveBeenCalledWith({ startOnLoad: false, securityLevel: "strict" });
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
