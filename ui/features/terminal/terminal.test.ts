import { describe, expect, it } from "vitest";
import { createLeaveDetector } from "./leave";
import { chipHost, rowText } from "./linkLayer";
import { findLinks } from "./links";
import { optionCharacter, pastePaths, shellEscape } from "./quoting";

const rows = (...t: string[]) => t.map((text) => ({ text }));

describe("link finder", () => {
  it.each([
    ["a www. address ending a sentence", rows("see www.example.com/docs."), ["https://www.example.com/docs"]],
    ["a URL in parentheses", rows("(https://example.com/a)"), ["https://example.com/a"]],
    [
      "a URL keeping its own parenthesis",
      rows("https://en.wikipedia.org/wiki/Foo_(bar)"),
      ["https://en.wikipedia.org/wiki/Foo_(bar)"],
    ],
    ["the web app's host", rows("open claude.ai/chat/123 now"), ["https://claude.ai/chat/123"]],
    ["too short", rows("http://a.b"), []],
    [
      "two on one row",
      rows("http://one.example x https://two.example/"),
      ["http://one.example", "https://two.example/"],
    ],
    ["not the www. inside a URL", rows("https://www.example.com"), ["https://www.example.com"]],
  ])("%s", (_, input, urls) => {
    expect(findLinks(input).map((l) => l.url)).toEqual(urls);
  });

  it("joins a URL wrapped onto the next row into one link of two pieces", () => {
    const links = findLinks(rows("go https://example.com/very/lo", "  ng/path and more"));
    expect(links).toEqual([
      {
        url: "https://example.com/very/long/path",
        pieces: [
          { row: 0, start: 3, end: 30 },
          { row: 1, start: 2, end: 9 },
        ],
      },
    ]);
  });

  it("does not carry a URL that ends a sentence onto the next row", () => {
    expect(findLinks(rows("Read https://example.com/a.", "Then go")).map((l) => l.url)).toEqual([
      "https://example.com/a",
    ]);
  });

  it("shortens the last piece by the trimmed characters", () => {
    const [link] = findLinks(rows("x https://example.com/ab", "c)."));
    expect(link.url).toBe("https://example.com/abc");
    expect(link.pieces[1]).toEqual({ row: 1, start: 0, end: 1 });
  });
});

// Bytes recorded from `claude attach` after /exit, and from an agent that prints
// the same words as plain output.
const AGENTS_SCREEN =
  "\x1b[?25l\x1b]0;✳ claude agents\x07\x1b[2J\x1b[H\x1b[1mDescribe a task for a new session\x1b[22m\r\n> ";
const AGENT_OUTPUT = "Sure. I'll print: \x1b[1mDescribe a task for a new session\x1b[0m and claude agents\r\n";

describe("link cells", () => {
  it("places a link after wide characters in its cells, and names its host without www.", () => {
    // "漢字 https://x.example/a" : each ideograph fills two cells, the second of width 0.
    const cells = [..."漢字"].flatMap((c) => [
      { chars: c, width: 2 },
      { chars: "", width: 0 },
    ]);
    for (const c of " https://x.example/a   ") cells.push({ chars: c === " " ? "" : c, width: 1 });
    const line = {
      getCell: (x: number) => {
        const c = cells[x];
        return c && { getChars: () => c.chars, getWidth: () => c.width };
      },
    } as unknown as Parameters<typeof rowText>[0];
    const { text, columns } = rowText(line, cells.length);
    expect(text).toBe("漢字 https://x.example/a");
    expect(columns[text.indexOf("h")]).toBe(5);
    expect(columns.length).toBe(text.length);
    expect([chipHost("https://www.example.com/x"), chipHost("http://a.b:8080/")]).toEqual(["example.com", "a.b:8080"]);
  });
});

describe("leave detector", () => {
  it.each([
    ["the agents screen", [AGENTS_SCREEN], true],
    ["the title split across pieces", [AGENTS_SCREEN.slice(0, 12), AGENTS_SCREEN.slice(12)], true],
    ["a title ended by ESC \\", ["\x1b]0;Claude Agents\x1b\\"], true],
    ["a title split after its ESC, behind plain output", ["x".repeat(70000) + "\x1b", "]0;Claude Agents\x07"], true],
    ["an agent printing the screen's words", [AGENT_OUTPUT], false],
    ["another window title", ["\x1b]0;claude\x07 working"], false],
  ])("%s", (_, pieces, fires) => {
    const d = createLeaveDetector();
    expect(pieces.map((p) => d.feed(p)).some(Boolean)).toBe(fires);
  });

  it("forgets output older than its window", () => {
    const d = createLeaveDetector();
    d.feed("\x1b]0;claude ag");
    d.feed("x".repeat(500));
    expect(d.feed("ents\x07")).toBe(false);
  });
});

describe("shell quoting", () => {
  it.each([
    ["/tmp/plain-file_1.txt", "/tmp/plain-file_1.txt"],
    ["/tmp/my file.png", "/tmp/my\\ file.png"],
    ["a'b\"c$d(e)*f", "a\\'b\\\"c\\$d\\(e\\)\\*f"],
    ["x,y;z<w>?[]^`{|}~!#&\\", "x\\,y\\;z\\<w\\>\\?\\[\\]\\^\\`\\{\\|\\}\\~\\!\\#\\&\\\\"],
    ["tab\there", "tab\\\there"],
  ])("%s", (input, out) => expect(shellEscape(input)).toBe(out));

  it("pastes paths joined by blanks with one after the last", () => {
    expect(pastePaths(["/a/one", "/b/my file"])).toBe("/a/one /b/my\\ file ");
    expect(pastePaths([])).toBe("");
  });
});

describe("Option characters", () => {
  const key = (k: string, code: string, extra = {}) => ({
    key: k,
    code,
    altKey: true,
    metaKey: false,
    ctrlKey: false,
    ...extra,
  });
  it.each([
    ["Option-2 giving @", key("@", "Digit2"), "@"],
    ["Option-L giving @ on a letter key", key("@", "KeyL"), "@"],
    ["Option-A giving å acts as Meta", key("å", "KeyA"), null],
    ["Option on a digit giving a digit", key("1", "Digit1"), null],
    ["a dead key", key("Dead", "KeyE"), null],
    ["space", key(" ", "Space"), null],
    ["with Control", key("@", "Digit2", { ctrlKey: true }), null],
    ["without Option", key("@", "Digit2", { altKey: false }), null],
  ])("%s", (_, e, out) => expect(optionCharacter(e)).toBe(out));
});
