// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PromptEditor } from ".";

vi.mock("../../shell/commands", () => ({ invoke: () => Promise.resolve(null) }));
vi.mock("../terminal", () => ({ writeToTerminal: () => true }));
afterEach(cleanup);

const commands = [{ name: "review", kind: "skill", description: "Review the diff" }];

describe("the prompt editor", () => {
  it("names the agents that have a refused command, two at most", () => {
    render(
      <PromptEditor
        value="/deploy"
        onChange={() => {}}
        onSubmit={() => {}}
        commands={commands}
        whereElse={() => ["api", "web", "docs"]}
      />,
    );
    screen.getByText(
      "/deploy is not a command Up next can run in this session. It is a command of api, web…: queue it there.",
    );
  });

  it("offers to type /reload-plugins where the session has no commands", () => {
    const reload = vi.fn();
    render(
      <PromptEditor
        value="/review"
        onChange={() => {}}
        onSubmit={() => {}}
        commands={undefined}
        onReloadPlugins={reload}
      />,
    );
    fireEvent.click(screen.getByText("Type /reload-plugins in its terminal"));
    expect(reload).toHaveBeenCalled();
  });

  it("Tab takes the highlighted suggestion; ⌘Enter submits only an accepted text", () => {
    const onChange = vi.fn();
    const onSubmit = vi.fn();
    const { rerender } = render(
      <PromptEditor value="/re" onChange={onChange} onSubmit={onSubmit} commands={commands} />,
    );
    screen.getByText("prompt");
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Tab" });
    expect(onChange).toHaveBeenCalledWith("/review ");
    rerender(<PromptEditor value="/model" onChange={onChange} onSubmit={onSubmit} commands={commands} />);
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Enter", metaKey: true });
    expect(onSubmit).not.toHaveBeenCalled();
    rerender(<PromptEditor value="/review now" onChange={onChange} onSubmit={onSubmit} commands={commands} />);
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Enter", metaKey: true });
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });
});
