import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AgentArtifacts, ArtifactFocusContext, ArtifactViewer, useArtifactSeen, type Artifact } from ".";

const invoke = vi.fn((cmd: string, args?: unknown) => {
  void args;
  return cmd === "artifact_text" ? Promise.resolve("body text") : Promise.resolve(null);
});
vi.mock("../../shell/commands", () => ({ invoke: (cmd: string, args: unknown) => invoke(cmd, args) }));
vi.mock("../../shell/bridge", () => ({ artifactUrl: (p: string) => `file://${p}` }));
afterEach(() => {
  cleanup();
  invoke.mockClear();
});

const art = (id: string, kind: string, ns: number[], at = 1000): Artifact => ({
  sessionId: "s",
  id,
  title: `${id} title`,
  kind,
  dir: "/d",
  versions: ns.map((n) => ({ n, file: `${id}-${n}`, createdAt: at + n })),
});

describe("artifact viewer", () => {
  it("offers to compare an image with the highest earlier version, and shows the latest for an unknown request", () => {
    render(
      <ArtifactViewer artifact={art("pic", "image", [1, 3])} version={7} requestAt={1} now={5000} onError={() => {}} />,
    );
    expect(screen.getByText("Compare v1")).toBeTruthy();
    expect((screen.getByText("v3") as HTMLElement).className).toMatch(/bg-brand-500/);
    fireEvent.click(screen.getByText("Compare v1"));
    expect(screen.getAllByRole("img").map((i) => i.getAttribute("src"))).toEqual([
      "file:///d/pic-1",
      "file:///d/pic-3",
    ]);
  });

  it("has no copy button for a pdf and sends actions with the shown version's file", async () => {
    const onDeleted = vi.fn();
    render(<ArtifactViewer artifact={art("doc", "pdf", [1, 2])} now={5000} onError={() => {}} onDeleted={onDeleted} />);
    expect(screen.queryByTitle(/^Copy/)).toBeNull();
    fireEvent.click(screen.getByText("v1"));
    fireEvent.click(screen.getByTitle("Delete artifact"));
    expect(invoke).toHaveBeenCalledWith("artifact_action", {
      sessionId: "s",
      id: "doc",
      file: "doc-1",
      action: "delete",
    });
    await vi.waitFor(() => expect(onDeleted).toHaveBeenCalled());
  });
});

describe("an agent's artifacts in a narrow pane", () => {
  const list = [art("old", "text", [1], 1000), art("new", "markdown", [1], 2000), art("mid", "diff", [1], 1500)];

  it("moves with the arrows, newest first, and stops at the ends", () => {
    render(<AgentArtifacts artifacts={list} now={9000} />);
    const bar = document.querySelector("[data-picker]") as HTMLElement;
    expect(bar.textContent).toContain("new title");
    expect(bar.textContent).toContain("1/3");
    fireEvent.keyDown(bar, { key: "ArrowUp" });
    expect(bar.textContent).toContain("1/3");
    fireEvent.keyDown(bar, { key: "ArrowDown" });
    fireEvent.keyDown(bar, { key: "ArrowDown" });
    expect(bar.textContent).toContain("old title");
    expect((screen.getByLabelText("Older artifact") as HTMLButtonElement).disabled).toBe(true);
  });

  it("follows a focus request to its artifact and version", () => {
    const two = [art("x", "image", [1, 2], 1000), art("y", "text", [1], 2000)];
    const { rerender } = render(<AgentArtifacts artifacts={two} now={9000} />);
    expect(document.querySelector("[data-picker]")!.textContent).toContain("y title");
    rerender(
      <ArtifactFocusContext.Provider value={{ sessionId: "s", key: "s/x", at: 5, version: 1 }}>
        <AgentArtifacts artifacts={two} now={9000} />
      </ArtifactFocusContext.Provider>,
    );
    expect(document.querySelector("[data-picker]")!.textContent).toContain("x title");
    expect(screen.getByRole("img").getAttribute("src")).toBe("file:///d/x-1");
  });

  it("searches the menu by every word, ignoring case and accents", () => {
    const named = [
      { ...art("a", "text", [1], 2000), title: "Résumé of the Plan" },
      { ...art("b", "text", [1], 1000), title: "Other notes" },
    ];
    render(<AgentArtifacts artifacts={named} now={9000} />);
    fireEvent.click(screen.getAllByText("Résumé of the Plan")[0]);
    const search = screen.getByPlaceholderText("Search 2 artifacts…");
    fireEvent.change(search, { target: { value: "plan RESUME" } });
    expect(screen.getAllByRole("menuitem")).toHaveLength(1);
    fireEvent.change(search, { target: { value: "zebra" } });
    expect(screen.getByText("Nothing matches.")).toBeTruthy();
  });
});

describe("seen record", () => {
  it("counts what exists at the first load as seen, and a new artifact or version as new until opened", () => {
    localStorage.clear();
    const first = [art("a", "text", [1])];
    const { result, rerender } = renderHook(({ list, loaded }) => useArtifactSeen(list, loaded), {
      initialProps: { list: first, loaded: false },
    });
    rerender({ list: first, loaded: true });
    const later = [art("a", "text", [1, 2]), art("b", "text", [1])];
    rerender({ list: later, loaded: true });
    expect(result.current.unseen.get("s")).toBe(2);
    act(() => result.current.markSeen(later[0]));
    expect(result.current.isUnseen(later[0])).toBe(false);
    expect(JSON.parse(localStorage.getItem("korvane.artifacts.seen")!)).toEqual({ "s/a": 2 });
  });
});
