// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentRow } from "../agents";
import { makeRow } from "../agents/testing";
import { agentActivity } from "./TourParts";
import { WelcomeTour } from "./WelcomeTour";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));
vi.mock("../star", () => ({ StarNudge: () => null }));

beforeEach(() => invoke.mockReset().mockResolvedValue(true));
afterEach(cleanup);

const tour = (start: number, rows: AgentRow[], installed = true) =>
  render(
    <WelcomeTour start={start} rows={rows} pluginInstalled={installed} onNewAgent={() => {}} onClose={() => {}} />,
  );

describe("welcome tour", () => {
  it("opens on three sample agents at work", () => {
    tour(0, []);
    for (const text of [
      "orders-api",
      "Adding idempotency keys",
      "Needs you · permission",
      "Running the tests · 2 min left",
    ])
      expect(screen.getByText(text)).toBeTruthy();
  });

  it("counts the connected sessions beside the unplugged ones and offers the VS Code install", async () => {
    const rows = [makeRow("u", "idle", { unplugged: { via: "VS Code" }, session: undefined }), makeRow("p", "idle")];
    tour(1, rows);
    expect(screen.getByText("1 connected")).toBeTruthy();
    expect(screen.getByText("/reload-plugins")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Install in VS Code" }));
    expect(invoke).toHaveBeenCalledWith("open_vscode_plugin_install");
    cleanup();
    tour(1, [rows[0]]);
    expect(screen.getByText("not connected")).toBeTruthy();
  });

  it("describes both switches of the first-agent step", () => {
    tour(2, []);
    expect(screen.getByText("So you hear when an agent needs you, even with the window hidden.")).toBeTruthy();
    expect(screen.getByText(/^Keep agents working with the lid closed\./)).toBeTruthy();
  });

  it("follows the working agent with a card, then shows the three key cards once its reply lands", () => {
    const working = makeRow("w", "working", {
      session: {
        sessionId: "w",
        cwd: "/",
        turn: { prompt: "Fix it", progress: [{ step: "Reading files", percent: 40 }] },
      },
    });
    const view = tour(3, [working]);
    expect(screen.getByText("w is working")).toBeTruthy();
    expect(screen.getByText("Reading files")).toBeTruthy();
    expect(screen.getByText("working")).toBeTruthy();
    act(() =>
      view.rerender(
        <WelcomeTour
          start={3}
          rows={[{ ...working, status: "idle" }]}
          pluginInstalled
          onNewAgent={() => {}}
          onClose={() => {}}
        />,
      ),
    );
    expect(screen.getByText("Your first agent is on the bridge")).toBeTruthy();
    expect(screen.getByText("Jump to any agent, prompt or artifact")).toBeTruthy();
    expect(screen.getByText("Queue what an agent does when it's free")).toBeTruthy();
  });

  it.each<[string, Record<string, unknown> | undefined, string, number | undefined]>([
    ["the last progress step", { prompt: "p", progress: [{ step: "a" }, { step: "b", percent: 60 }] }, "b", 60],
    ["the prompt", { prompt: "Fix it" }, "Fix it", undefined],
    ["nothing known", undefined, "Working…", undefined],
  ])("the followed card reads %s", (_, turn, text, percent) => {
    const r = makeRow("a", "working", { session: { sessionId: "a", cwd: "/", turn: turn as never } });
    expect(agentActivity(r)).toEqual(percent === undefined ? { text } : { text, percent });
  });
});
