// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConversationView, ToolCallList, TurnView } from "./ConversationView";
import { MarkdownView } from "./MarkdownView";

const openLink = vi.fn();
vi.mock("../links", () => ({ openLink: (u: string) => openLink(u) }));

afterEach(cleanup);

const tools = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `T${i}`, summary: `s${i}`, result: "" }));

describe("tool call list", () => {
  it.each([
    [6, 6, false],
    [7, 4, true],
  ])("with %i calls shows %i rows", (n, shown, button) => {
    render(<ToolCallList tools={tools(n)} />);
    expect(screen.getAllByText(/^T\d$/)).toHaveLength(shown);
    expect(!!screen.queryByText(`Show all ${n} tool calls`)).toBe(button);
  });

  it("opens one row at a time and names an empty result", () => {
    render(<ToolCallList tools={[{ name: "Read", input: "{}", result: "" }, { name: "Bash" }]} />);
    fireEvent.click(screen.getByText("Read"));
    expect(screen.getByText("(empty result)")).toBeTruthy();
    fireEvent.click(screen.getByText("Bash"));
    expect(screen.queryByText("(empty result)")).toBeNull();
  });
});

describe("markdown", () => {
  it("shows raw HTML as nothing that runs and sends links through the link policy", () => {
    const { container } = render(
      <MarkdownView>
        {'Hi <img src=x onerror="alert(1)"> [site](https://example.com) [local](file:///etc)'}
      </MarkdownView>,
    );
    expect(container.querySelector("img")).toBeNull();
    fireEvent.click(screen.getByText("site"));
    fireEvent.click(screen.getByText("local"));
    expect(openLink.mock.calls).toEqual([["https://example.com"]]);
  });

  it("puts a table in a box of its own that scrolls", () => {
    const { container } = render(<MarkdownView>{"| a | b |\n|---|---|\n| 1 | 2 |"}</MarkdownView>);
    expect(container.querySelector(".korvane-table > table")).toBeTruthy();
  });

  it("offers the web app's links in the app", () => {
    const onClaudeLink = vi.fn();
    render(<MarkdownView onClaudeLink={onClaudeLink}>{"[chat](https://claude.ai/chat/1)"}</MarkdownView>);
    fireEvent.click(screen.getByText("Open in Korvane"));
    expect(onClaudeLink).toHaveBeenCalledWith("https://claude.ai/chat/1");
  });

  it("sends a kept text's links to the handler of the view now showing it", () => {
    const text = "[again](https://claude.ai/chat/2)";
    const first = vi.fn();
    const second = vi.fn();
    render(<MarkdownView onClaudeLink={first}>{text}</MarkdownView>);
    cleanup();
    render(<MarkdownView onClaudeLink={second}>{text}</MarkdownView>);
    fireEvent.click(screen.getByText("Open in Korvane"));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith("https://claude.ai/chat/2");
  });

  it.each([
    ["```js\nconst x = 1;\n```", true],
    ["```\nconst x = 1;\n```", false],
    ["```nosuchlanguage\nconst x = 1;\n```", false],
  ])("highlights only fenced code that names a known language: %j", (text, lit) => {
    for (let drawn = 0; drawn < 2; drawn++) {
      const { container } = render(<MarkdownView>{text}</MarkdownView>);
      expect(!!container.querySelector("code [class^=hljs-]")).toBe(lit);
      cleanup();
    }
  });
});

describe("conversation view", () => {
  const view = (over = {}) => ({ turns: [], tasks: [], found: true, loading: false, ...over });
  it.each([
    [view({ loading: true }), "Reading the transcript…"],
    [view({ found: false }), "No transcript for this session yet."],
    [view(), "No prompts yet."],
  ])("shows its empty states", (t, text) => {
    render(<ConversationView transcript={t} running={false} now={0} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("counts prompts in the singular for one", () => {
    render(<ConversationView transcript={view({ turns: [{ index: 0, prompt: "x" }] })} running={false} now={0} />);
    expect(screen.getByText("1 prompt")).toBeTruthy();
  });

  it("counts the prompts still to come with those held", () => {
    render(
      <ConversationView
        transcript={view({ first: 41, turns: [{ index: 41, prompt: "x" }] })}
        running={false}
        now={0}
      />,
    );
    expect(screen.getByText("42 prompts")).toBeTruthy();
  });

  it.each([
    [{ onReply: vi.fn() }, "Reply in terminal"],
    [{ elsewhere: true }, "Bring this session into Korvane to reply from here."],
    [{}, null],
  ])("offers a reply where there is one: %o", (props, text) => {
    const { container } = render(
      <ConversationView transcript={view({ turns: [{ index: 0, prompt: "x" }] })} running={false} now={0} {...props} />,
    );
    const footer = container.querySelector("footer")!;
    expect(footer.textContent).toBe(`1 prompt${text ?? ""}`);
    if ("onReply" in props) {
      fireEvent.click(screen.getByText("Reply in terminal"));
      expect(props.onReply).toHaveBeenCalled();
    }
  });
});

describe("turn card", () => {
  it.each([
    [{ error: "Not logged in · Please run /login" }, false, "Not logged in · Please run /login"],
    [{ reply: "Half done.", error: "API Error: 529 Overloaded" }, false, "Half done.API Error: 529 Overloaded"],
    [{}, false, "No reply text."],
    [{}, true, "Working on it…"],
  ])("tells why a turn has no reply: %o", (over, live, body) => {
    const { container } = render(
      <TurnView turn={{ index: 0, prompt: "p", ...over }} now={0} active={false} flash={false} live={live} />,
    );
    expect(container.querySelector("article")!.textContent).toContain(body);
    expect(container.textContent?.includes("No reply text.")).toBe(body === "No reply text.");
  });

  it("draws each tool call after the text written before it", () => {
    // "Looking…" then Read, then "Found it — fixing." (a multi-byte dash) then Edit, then "Done.".
    const reply = "Looking at the file.\n\nFound it — fixing.\n\nDone.";
    const bytes = (s: string) => new TextEncoder().encode(s).length;
    const before = (s: string) => bytes(reply.slice(0, reply.indexOf(s)));
    const turn = {
      index: 0,
      prompt: "p",
      reply,
      tools: [
        { name: "Grep", summary: "first" },
        { name: "Read", summary: "a.ts", replyAt: before("\n\nFound") },
        { name: "Edit", summary: "a.ts", replyAt: before("\n\nDone") },
      ],
    };
    const { container } = render(<TurnView turn={turn} now={0} active={false} flash={false} live={false} />);
    const text = container.querySelector("article")!.textContent!;
    const order = ["Grep", "Looking at the file.", "Read", "Found it — fixing.", "Edit", "Done."];
    expect(order.map((s) => text.indexOf(s))).toEqual(order.map((s) => text.indexOf(s)).sort((a, b) => a - b));
    expect(order.every((s) => text.includes(s))).toBe(true);
  });

  it("draws a reply in view as Markdown at once, and one drawn ahead of the view once the page is idle", async () => {
    const turn = (reply: string) => ({ index: 0, prompt: "p", reply });
    const card = (reply: string, soon: boolean) =>
      render(<TurnView turn={turn(reply)} now={0} active={false} flash={false} live={false} soon={soon} />).container;
    expect(card("now **in view**", false).querySelector("strong")?.textContent).toBe("in view");
    const ahead = card("soon **ahead**", true);
    expect(ahead.textContent).toContain("soon **ahead**");
    await waitFor(() => expect(ahead.querySelector("strong")?.textContent).toBe("ahead"));
  });
});
