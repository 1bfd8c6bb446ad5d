// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { forgetTerminal, PlainTerminal } from "./PlainTerminal";

const handlers = new Map<string, (payload: unknown) => void>();
vi.mock("../../shell/commands", () => ({ invoke: () => Promise.resolve(true) }));
vi.mock("../../shell/events", () => ({
  listen: (event: string, handler: (payload: unknown) => void) => {
    handlers.set(event, handler);
    return () => {};
  },
}));
afterEach(cleanup);

const fire = (event: string, payload: unknown) => act(() => handlers.get(event)!(payload));

// A page that fell behind skipped output: the running terminal says so and goes
// on with what comes next; one that has ended is left as it was.
it("notes skipped output in running terminals only", () => {
  const { container } = render(
    <>
      <PlainTerminal agentKey="run-a" argv={["a"]} cwd="/w" />
      <PlainTerminal agentKey="run-b" argv={["b"]} cwd="/w" />
    </>,
  );
  fire("pty://data", { key: "run-a", data: "before\r\n" });
  fire("pty://data", { key: "run-b", data: "done\r\n" });
  fire("pty://exit", { key: "run-b" });
  fire("host:resync", null);
  fire("pty://data", { key: "run-a", data: "after" });
  const text = (key: string) => container.querySelector(`[data-terminal="${key}"]`)!.textContent;
  expect(text("run-a")).toBe("before\n\n— output skipped while this window was busy —\nafter");
  expect(text("run-b")).toBe("done\n\n[process ended]");
  forgetTerminal("run-a");
  forgetTerminal("run-b");
});
