// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, describe, expect, it, vi } from "vitest";
import { ActivityFeed, markParts, matchTurns, pickTasks, PromptIndex, stepFocus, SubagentList } from ".";

// The virtual lists end their scrolling state on a timer (150 ms): let those
// timers run while the page still exists, or they fire into a torn-down window.
afterAll(() => new Promise<void>((done) => setTimeout(done, 300)));

vi.mock("../../shell/commands", () => ({ invoke: () => Promise.resolve(null) }));
vi.mock("../../shell/events", () => ({ listen: () => () => {} }));
Element.prototype.scrollIntoView = () => {};
// jsdom has no layout: give the prompt index a viewport so its virtual list draws rows.
Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 400 });
Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 300 });
Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => 50 });
Object.defineProperty(HTMLElement.prototype, "scrollHeight", {
  configurable: true,
  get(this: HTMLElement) {
    return parseFloat((this.firstElementChild as HTMLElement | null)?.style.height ?? "") || 0;
  },
});
const scrolled = new WeakMap<Element, number>();
Object.defineProperty(Element.prototype, "scrollTop", {
  configurable: true,
  get(this: Element) {
    return scrolled.get(this) ?? 0;
  },
  set(this: Element, top: number) {
    scrolled.set(this, top);
  },
});
Element.prototype.scrollTo = function (this: Element, o?: ScrollToOptions | number) {
  if (typeof o === "object" && o.top !== undefined) this.scrollTop = o.top;
  setTimeout(() => this.dispatchEvent(new Event("scroll")));
} as Element["scrollTo"];

const tasks = (n: number, tag: string) =>
  Array.from({ length: n }, (_, i) => ({ subject: `${tag}${i}`, status: "pending" }));

describe("which task list shows", () => {
  it.each([
    ["the transcript's 3 over 2 newer of the record", 2, 200, 100, "t"],
    ["3 newer of the record over the transcript's 3", 3, 200, 100, "s"],
    ["3 older of the record lose", 3, 50, 100, "t"],
    ["the record's when the transcript has no time", 3, 50, undefined, "s"],
  ])("%s", (_, own, updatedAt, tasksAt, from) => {
    const out = pickTasks({ tasks: tasks(own, "s"), updatedAt }, { tasks: tasks(3, "t"), tasksAt });
    expect((out[0] as { subject: string }).subject[0]).toBe(from);
  });
  it("the record's (or none) when the transcript has none", () => {
    expect(pickTasks({ tasks: tasks(1, "s") }, { tasks: [] })).toHaveLength(1);
    expect(pickTasks(undefined, { tasks: [] })).toEqual([]);
  });
});

describe("the prompt index", () => {
  const turn = (index: number, prompt: string, reply = "") => ({ index, prompt, reply });
  it.each([
    [[1, 2, 3], null, "ArrowDown", 3],
    [[1, 2, 3], null, "ArrowUp", 3],
    [[1, 2, 3], 1, "ArrowUp", 1],
    [[1, 2, 3], 3, "ArrowDown", 3],
    [[1, 2, 3], 9, "ArrowDown", 1],
    [[1, 2, 3], 9, "ArrowUp", 3],
    [[], null, "ArrowDown", null],
  ] as const)("%j focused %s, %s gives %s", (listed, focused, key, out) =>
    expect(stepFocus(listed, focused, key)).toBe(out),
  );

  it("matches and marks a query with pattern characters literally, in prompts and replies", () => {
    const turns = [turn(0, "fix a.b(c)*"), turn(1, "abc"), turn(2, "x", "see A.B(C)* here")];
    expect(matchTurns(turns, " A.b(C)* ").map((t) => t.index)).toEqual([0, 2]);
    expect(markParts("fix a.b(c)* and A.B(C)*", "a.b(c)*")).toEqual(["fix ", "a.b(c)*", " and ", "A.B(C)*", ""]);
  });

  it("says why nothing is listed, and jumps on a click", () => {
    const onJump = vi.fn();
    const view = (turns: ReturnType<typeof turn>[], extra = {}) => ({
      turns,
      tasks: [],
      found: true,
      loading: false,
      ...extra,
    });
    const { rerender } = render(
      <PromptIndex transcript={view([], { loading: true })} running={false} now={0} active={null} onJump={onJump} />,
    );
    screen.getByText("Reading the transcript…");
    rerender(
      <PromptIndex transcript={view([], { found: false })} running={false} now={0} active={null} onJump={onJump} />,
    );
    screen.getByText("No transcript for this session yet.");
    rerender(
      <PromptIndex
        transcript={view([turn(0, "hello"), turn(1, "deploy")])}
        running={false}
        now={0}
        active={null}
        onJump={onJump}
      />,
    );
    fireEvent.click(screen.getByText("deploy"));
    expect(onJump).toHaveBeenCalledWith(1);
    fireEvent.change(screen.getByPlaceholderText("Search prompts and replies…"), { target: { value: "zzz" } });
    screen.getByText("Nothing matches.");
    // Code in a prompt is drawn as code, and a query is marked inside it too.
    rerender(
      <PromptIndex
        transcript={view([turn(0, "explain `cache.ts` please")])}
        running={false}
        now={0}
        active={null}
        onJump={onJump}
      />,
    );
    fireEvent.change(screen.getByPlaceholderText("Search prompts and replies…"), { target: { value: "cache" } });
    const item = document.querySelector("[data-prompt='0']")!;
    expect(item.textContent).toContain("explain cache.ts please");
    expect(item.querySelector("code mark")?.textContent).toBe("cache");
  });

  it("parts the meta line with dots, and says how long the running turn has run, not that it took its time so far", () => {
    const at = "2025-01-01T00:00:00Z";
    const t0 = Date.parse(at);
    const tools = [{ id: "t", name: "Bash" }];
    const done = { index: 0, prompt: "first", reply: "", at, endAt: "2025-01-01T00:00:42Z", tools };
    const live = {
      index: 1,
      prompt: "second",
      reply: "",
      at,
      endAt: "2025-01-01T00:00:15Z",
      tools: [...tools, ...tools],
    };
    const { container, unmount } = render(
      <PromptIndex
        transcript={{ turns: [done, live], tasks: [], found: true, loading: false } as never}
        running
        now={t0 + 75_000}
        active={null}
        onJump={() => {}}
      />,
    );
    const meta = [...container.querySelectorAll("[data-prompt-meta]")].map((e) => e.textContent);
    expect(meta).toEqual(["1m ago · 1 tool · took 42s", "1m ago · 2 tools · running for 1m 15s"]);
    unmount();
  });

  it("draws only the rows in view of a long index, following the end, the active turn and the keys", async () => {
    const onJump = vi.fn();
    const view = {
      turns: Array.from({ length: 2000 }, (_, i) => turn(i, `prompt ${i}`)),
      tasks: [],
      found: true,
      loading: false,
    };
    const drawn = () =>
      [...container.querySelectorAll("[data-prompt]")].map((b) => Number(b.getAttribute("data-prompt")));
    const props = { transcript: view, running: false, now: 0, onJump };
    const { container, rerender } = render(<PromptIndex {...props} active={null} />);
    expect(drawn().length).toBeLessThan(40);
    await waitFor(() => expect(drawn()).toContain(1999));
    rerender(<PromptIndex {...props} active={700} />);
    await waitFor(() => expect(drawn()).toContain(700));
    expect(drawn()).not.toContain(1999);
    expect(container.querySelector('[data-prompt="700"]')?.className).toContain("bg-brand-500/10");

    const index = container.querySelector("[data-prompt-index]")!;
    fireEvent.change(container.querySelector("input")!, { target: { value: "prompt 12" } });
    fireEvent.keyDown(index, { key: "ArrowUp" });
    fireEvent.keyDown(index, { key: "ArrowUp" });
    fireEvent.keyDown(index, { key: "Enter" });
    expect(onJump).toHaveBeenLastCalledWith(1298);
    await waitFor(() => expect(drawn()).toContain(1298));
  });
});

describe("sub-agents and activity", () => {
  const finished = (n: number) =>
    Array.from({ length: n }, (_, i) => ({
      id: `f${i}`,
      description: `done ${i}`,
      status: "completed",
      startedAt: i,
      endedAt: 10 + i,
    }));
  it("folds more than 3 finished sub-agents under one button", () => {
    const { container, rerender } = render(<SubagentList session={{ subagents: finished(4) }} now={100} />);
    fireEvent.click(screen.getByText("4 finished"));
    expect([...container.querySelectorAll("li")].map((li) => li.textContent?.slice(0, 6))).toEqual([
      "done 3",
      "done 2",
      "done 1",
      "done 0",
    ]);
    rerender(<SubagentList session={{ subagents: finished(3) }} now={100} />);
    expect(screen.queryByText(/finished/)).toBeNull();
  });
  it("shows the newest 25 of 30 entries", () => {
    const activity = Array.from({ length: 30 }, (_, i) => ({ kind: "tool", text: `entry ${i}`, at: 1000 + i }));
    const { container } = render(<ActivityFeed session={{ activity }} now={5000} />);
    const items = container.querySelectorAll("li");
    expect(items).toHaveLength(25);
    expect(items[0].textContent).toContain("entry 29");
  });
});
