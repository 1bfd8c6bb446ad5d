// @vitest-environment jsdom
import { render, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { applyShot, chooseRoot } from "./bootstrap";
import { errorEventMessage, markHidden, rejectionMessage, REPORT_LIMIT } from "./pageErrors";
import { SecondaryRoot } from "./roots";

const invoke = vi.fn();
vi.mock("./bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  listen: () => () => {},
  hostCall: () => Promise.resolve(null),
  windowLabel: () => "float-x",
}));

beforeEach(() => {
  invoke.mockReset();
  invoke.mockResolvedValue(null);
});

describe("root choice", () => {
  it("follows the window id, else a float: view, else the main frame", () => {
    expect(chooseRoot("view-costs", { preview: false })).toEqual({ kind: "secondary", windowId: "view-costs" });
    expect(chooseRoot(null, { preview: true, view: "float:view-agents" })).toEqual({
      kind: "secondary",
      windowId: "view-agents",
    });
    expect(chooseRoot(null, { preview: true, view: "costs" })).toEqual({ kind: "main" });
    expect(chooseRoot(null, { preview: false })).toEqual({ kind: "main" });
  });

  it("renders secondary roots by prefix", async () => {
    const cases: [string, string, string][] = [
      ["view-costs", "view", "costs"],
      ["grid-1700000000000", "grid", "grid-1700000000000"],
      ["6f1c-session", "float", "6f1c-session"],
    ];
    for (const [id, kind, shown] of cases) {
      const { container, unmount } = render(<SecondaryRoot windowId={id} />);
      // The view and grid roots load in their own window.
      const root = await waitFor(() => {
        const main = container.querySelector("main");
        if (!main) throw new Error("not drawn yet");
        return main;
      });
      expect(root.dataset.root).toBe(kind);
      expect(root.dataset.windowId).toBe(shown);
      unmount();
    }
  });
});

describe("page errors", () => {
  it("reports uncaught errors and rejections in their forms", async () => {
    const { reportPageError } = await import("./pageErrors");
    reportPageError("error", "x".repeat(10000));
    expect(invoke).toHaveBeenCalledWith("frontend_log", { level: "error", message: "x".repeat(REPORT_LIMIT) });
    const ev = new ErrorEvent("error", { message: "boom", filename: "/assets/a.js", lineno: 3, colno: 9 });
    expect(errorEventMessage(ev)).toBe("boom @ /assets/a.js:3:9");
    expect(rejectionMessage("plain")).toBe("plain");
    const err = new Error("bad");
    expect(rejectionMessage(err)).toBe(`bad\n${err.stack}`);
  });

  it("swallows a failing log call", async () => {
    invoke.mockRejectedValue("no");
    const { reportPageError } = await import("./pageErrors");
    expect(() => reportPageError("trace", "m")).not.toThrow();
  });

  it("marks the hidden document and the shot switch", () => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    markHidden();
    expect(document.documentElement.hasAttribute("data-hidden")).toBe(true);
    Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
    markHidden();
    expect(document.documentElement.hasAttribute("data-hidden")).toBe(false);
    applyShot({ preview: true, shot: false });
    expect(document.documentElement.hasAttribute("data-shot")).toBe(false);
    applyShot({ preview: true, shot: true });
    expect(document.documentElement.hasAttribute("data-shot")).toBe(true);
  });
});
