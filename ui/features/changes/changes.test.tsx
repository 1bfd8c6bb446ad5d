// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { diffRows, pullRequestPrompt, reviewPrompt, type Changes, type FileChange } from ".";
import { ChangesTab } from "./ChangesTab";
import { appendPrompt, setNotesOf, type ReviewNote } from "./model";

const invoke = vi.fn();
vi.mock("../../shell/commands", () => ({ invoke: (...a: unknown[]) => invoke(...a) }));

beforeEach(() => {
  invoke.mockReset();
  setNotesOf("a1", []);
});
afterEach(cleanup);

const HUNK = "@@ -10,3 +10,4 @@ fn main\n keep\n-gone\n+came\n+also\n\\ No newline at end of file\n";

describe("diff rows", () => {
  it("numbers both sides from the hunk header and keeps git's remarks", () => {
    expect(diffRows("\n" + HUNK)).toEqual([
      { kind: "hunk", text: "@@ -10,3 +10,4 @@ fn main", old: null, new: null },
      { kind: "ctx", text: "keep", old: 10, new: 10 },
      { kind: "del", text: "gone", old: 11, new: null },
      { kind: "add", text: "came", old: null, new: 11 },
      { kind: "add", text: "also", old: null, new: 12 },
      { kind: "note", text: "No newline at end of file", old: null, new: null },
    ]);
    expect(diffRows("@@ -1 +1 @@\n-a\n\n+b").map((r) => [r.old, r.new])).toEqual([
      [null, null],
      [1, null],
      [2, 1],
      [null, 2],
    ]);
  });
});

describe("prompts", () => {
  const note = (path: string, line: number, side: "old" | "new", text: string, code = "x"): ReviewNote => ({
    id: `q_${path}${line}`,
    path,
    line,
    side,
    code,
    text,
  });
  it("groups notes by file in first-note order, sorts by line, marks removed lines and cuts long code", () => {
    const long = "y".repeat(250);
    const text = reviewPrompt([
      note("b.ts", 9, "new", " later "),
      note("a.ts", 4, "old", "why gone?", "  old code  "),
      note("b.ts", 2, "new", "earlier", long),
    ]);
    expect(text).toBe(
      "Review notes on your changes. Address each one, then summarise what you changed:\n\n" +
        `b.ts:\n- Line 2: earlier\n  > ${"y".repeat(200)}\n- Line 9: later\n  > x\n\n` +
        "a.ts:\n- Line 4 (removed line): why gone?\n  > old code",
    );
  });
  it("asks for a pull request against the base without its remote", () => {
    expect(pullRequestPrompt({ branch: "feat", base: "origin/main" })).toBe(
      "Commit any pending changes on feat with a clear message, push the branch and open a pull request against main with gh: a concise title and a description of what changed and why. Reply with the PR link.",
    );
    expect(pullRequestPrompt({ branch: null, base: "main" })).toMatch(/^Commit any pending changes on this branch /);
  });
  it("appends to the queue and keeps its other members, or starts a new one", () => {
    const q = { v: 1, paused: true, items: [{ id: "q_core0001", text: "core's" }], extra: 7 };
    expect(appendPrompt(q, "hi", 5, "q_new00000")).toEqual({
      ...q,
      items: [...q.items, { id: "q_new00000", text: "hi", createdAt: 5 }],
    });
    const fresh = appendPrompt(null, "hi", 5);
    expect(fresh).toMatchObject({ v: 1, paused: false, items: [{ text: "hi", createdAt: 5 }] });
    expect(fresh.items![0].id).toMatch(/^q_[0-9a-z]{8}$/);
  });
});

const file = (over: Partial<FileChange> = {}): FileChange => ({
  path: "src/app.ts",
  from: null,
  status: "modified",
  additions: 2,
  deletions: 1,
  binary: false,
  hunks: HUNK,
  truncated: false,
  ...over,
});
const changes = (over: Partial<Changes> = {}): Changes => ({
  root: "/r",
  branch: "feature/x",
  base: "main",
  defaultBranch: "main",
  commits: 2,
  files: [file()],
  truncated: false,
  ...over,
});
const agent = { id: "a1", name: "Ada", cwd: "/r", status: "idle" };

function mount(over: Partial<Parameters<typeof ChangesTab>[0]> = {}) {
  const onError = vi.fn();
  const onNotice = vi.fn();
  const confirm = vi.fn();
  const props = { agent, active: true, onError, onNotice, confirm, ...over };
  const view = render(<ChangesTab {...props} />);
  return { ...view, onError, onNotice, confirm, props };
}
const settle = () => act(async () => {});

describe("changes tab", () => {
  it("shows a feature branch with its commits and a Create PR button that queues the request", async () => {
    invoke.mockResolvedValueOnce(changes()).mockResolvedValueOnce(null);
    const queue = { v: 1, paused: false, items: [{ id: "q_aaaaaaaa", text: "first" }] };
    const { container, onNotice } = mount({ agent: { ...agent, status: "working" }, queue });
    await settle();
    expect(invoke).toHaveBeenCalledWith("agent_changes", { cwd: "/r" });
    expect(container.textContent).toContain("feature/x since main · 2 commits");
    expect(container.textContent).toContain("1 file · +2 \u22121");
    fireEvent.click(screen.getByText("Create PR"));
    await settle();
    const [, args] = invoke.mock.calls[1];
    expect(args.sessionId).toBe("a1");
    expect(args.queue.items.map((i: { text: string }) => i.text)).toEqual(["first", pullRequestPrompt(changes())]);
    expect(onNotice).toHaveBeenCalledWith("A pull request request queued for Ada: it runs when this turn ends.");
  });

  // An ended agent is resumed only after the user agreed, and a failed resume
  // says why instead of leaving the prompt in a queue nothing runs.
  it.each([
    [
      "resumes, then queues for the session it runs now",
      "s2",
      ["Resuming Ada…", "Ada resumed. A pull request request sent."],
      null,
    ],
    [
      "says why when the resume fails, and queues nothing",
      new Error("No LLM gateway: session stopped."),
      ["Resuming Ada…"],
      "Ada did not resume, so a pull request request was not sent: Error: No LLM gateway: session stopped.",
    ],
  ])("Create PR on an ended agent asks first, %s", async (_, resumed, notices, error) => {
    invoke.mockImplementation((cmd: string) => {
      if (cmd === "agent_changes") return Promise.resolve(changes());
      if (cmd === "resume_agent") return resumed instanceof Error ? Promise.reject(resumed) : Promise.resolve(resumed);
      return Promise.resolve(null);
    });
    const ended = { ...agent, status: "ended" };
    const { onNotice, onError, confirm } = mount({ agent: ended, queue: { v: 1, paused: false, items: [] } });
    await settle();
    fireEvent.click(screen.getByText("Create PR"));
    await settle();
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(["agent_changes"]);
    expect(confirm.mock.calls[0][0]).toMatchObject({ title: "Resume Ada?", action: "Resume and Send" });
    expect(confirm.mock.calls[0][0].body).toContain("Ada has ended. Korvane resumes its session in /r");
    await act(() => confirm.mock.calls[0][0].run());
    expect(invoke).toHaveBeenCalledWith("resume_agent", { sessionId: "a1", name: "Ada", cwd: "/r" });
    const saves = invoke.mock.calls.filter((c) => c[0] === "queue_save");
    expect(saves.map((c) => [c[1].sessionId, c[1].queue.items.map((i: { text: string }) => i.text)])).toEqual(
      error ? [] : [["s2", [pullRequestPrompt(changes())]]],
    );
    expect(onNotice.mock.calls.map((c) => c[0])).toEqual(notices);
    expect(onError.mock.calls.map((c) => c[0])).toEqual(error ? [error] : []);
  });

  it("queues nothing for a Codex agent, whose queue nothing would ever send, and says so", async () => {
    invoke.mockResolvedValueOnce(changes());
    const { onError } = mount({ agent: { ...agent, codex: { running: true } } });
    await settle();
    fireEvent.click(screen.getByText("Create PR"));
    await settle();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(onError).toHaveBeenCalledWith(
      "A pull request request not sent: Korvane cannot queue prompts for Codex. Type it in Ada’s terminal.",
    );
  });

  it("shows uncommitted work on the default branch without Create PR", async () => {
    invoke.mockResolvedValueOnce(changes({ base: "HEAD", branch: "main", commits: 0, files: [] }));
    const { container } = mount();
    await settle();
    expect(container.textContent).toContain("Uncommitted changes on main");
    expect(container.textContent).toContain("0 files · +0 \u22120");
    expect(container.textContent).toContain("Nothing changed since the last commit.");
    expect(screen.queryByText("Create PR")).toBeNull();
  });

  it("replaces everything by the error and reads again on Try again", async () => {
    invoke.mockRejectedValueOnce("This folder is not in a git repository.").mockResolvedValueOnce(changes());
    const { container } = mount();
    await settle();
    expect(container.textContent).toBe("This folder is not in a git repository.Try again");
    fireEvent.click(screen.getByText("Try again"));
    await settle();
    expect(container.textContent).toContain("feature/x since main");
  });

  it.each([
    [{ binary: true, truncated: true, hunks: "" }, "Binary file"],
    [{ hunks: "", truncated: true }, "Too large to show."],
    [{ hunks: "", truncated: false }, "No content changes."],
    [{ truncated: true }, "The rest of this file's diff is cut."],
  ])("draws a card body for %o", async (over, text) => {
    invoke.mockResolvedValueOnce(changes({ files: [file(over)] }));
    const { container } = mount();
    await settle();
    expect(container.querySelector("section")!.textContent).toContain(text);
  });

  it("opens cards of up to 400 rows and folds larger ones", async () => {
    const body = (n: number) => "@@ -1,0 +1,99 @@\n" + "+x\n".repeat(n - 1);
    invoke.mockResolvedValueOnce(
      changes({ files: [file({ path: "fits", hunks: body(400) }), file({ path: "big", hunks: body(401) })] }),
    );
    mount();
    await settle();
    const [fits, big] = document.querySelectorAll("[aria-expanded]");
    expect(fits.getAttribute("aria-expanded")).toBe("true");
    expect(big.getAttribute("aria-expanded")).toBe("false");
  });

  it("sends review notes with their line numbers, keeps them on failure and clears them on success", async () => {
    invoke.mockResolvedValueOnce(changes());
    const { container, onError, onNotice, unmount } = mount();
    await settle();
    const plus = screen.getAllByLabelText("Add a review note on this line");
    fireEvent.click(plus[1]); // the removed line "gone", old 11
    const box = screen.getByPlaceholderText("What should the agent change here?");
    expect(screen.getByText("Add note")).toHaveProperty("disabled", true);
    fireEvent.change(box, { target: { value: "keep this" } });
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    fireEvent.click(screen.getAllByLabelText("Add a review note on this line")[2]); // "came", new 11
    fireEvent.change(screen.getByPlaceholderText("What should the agent change here?"), {
      target: { value: "rename" },
    });
    fireEvent.click(screen.getByText("Add note"));
    expect(container.textContent).toContain("2 review notes");

    // Notes outlive the view.
    unmount();
    invoke.mockResolvedValueOnce(changes()).mockRejectedValueOnce("disk full");
    const again = mount();
    await settle();
    fireEvent.click(screen.getByText("Send to Ada"));
    await settle();
    expect(again.onError).toHaveBeenCalledWith("Could not send it: disk full");
    expect(again.container.textContent).toContain("2 review notes");
    const prompt = invoke.mock.calls[2][1].queue.items[0].text as string;
    expect(prompt).toContain("src/app.ts:\n- Line 11 (removed line): keep this\n  > gone\n- Line 11: rename\n  > came");

    invoke.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByText("Send to Ada"));
    await settle();
    expect(again.onNotice).toHaveBeenCalledWith("Your review notes sent to Ada.");
    expect(again.container.textContent).not.toContain("review note");
    expect(onError).not.toHaveBeenCalled();
    expect(onNotice).not.toHaveBeenCalled();
  });

  it("reads again once when the agent stops working, not when it starts", async () => {
    invoke.mockResolvedValue(changes());
    const { rerender, props } = mount({ agent: { ...agent, status: "idle" } });
    await settle();
    rerender(<ChangesTab {...props} agent={{ ...agent, status: "working" }} />);
    await settle();
    expect(invoke).toHaveBeenCalledTimes(1);
    rerender(<ChangesTab {...props} agent={{ ...agent, status: "idle" }} />);
    await settle();
    expect(invoke).toHaveBeenCalledTimes(2);
    rerender(<ChangesTab {...props} active={false} agent={{ ...agent, status: "waiting" }} />);
    await settle();
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
