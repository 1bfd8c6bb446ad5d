import { describe, expect, it } from "vitest";
import { keysText, leaveToField, shortcutFor, shortcutGroups, SHORTCUTS, type KeyLike } from "./table";

const ev = (mods: string, code: string, key = ""): KeyLike => ({
  key: key || code.replace(/^(Key|Digit)/, "").toLowerCase(),
  code,
  ctrlKey: mods.includes("c"),
  shiftKey: mods.includes("s"),
  altKey: mods.includes("a"),
  metaKey: mods.includes("m"),
});

describe("shortcut matchers", () => {
  it.each<[string, string, string, string | undefined]>([
    ["cs", "Digit5", "%", "agent-n"],
    ["cs", "Digit0", ")", "toggle-sidebar"],
    ["cs", "KeyS", "S", "toggle-sidebar"],
    ["csa", "Digit0", ")", "toggle-inspector"],
    ["c", "Digit0", "0", undefined],
    ["c", "Digit2", "2", "tab-conversation"],
    ["cs", "Digit2", "@", "agent-n"],
    ["c", "KeyK", "k", undefined],
    ["cs", "KeyK", "K", "search"],
    ["csa", "KeyK", "K", undefined],
    ["cs", "KeyB", "n", "new-agent"],
    ["cs", "KeyN", "b", undefined],
    ["cs", "KeyW", "W", "close-agent"],
    ["a", "ArrowDown", "ArrowDown", "agent-next"],
    ["csa", "ArrowUp", "ArrowUp", "agent-prev"],
    ["sa", "ArrowDown", "ArrowDown", "needs-next"],
    ["ca", "ArrowDown", "ArrowDown", undefined],
    ["cs", "Equal", "+", "text-bigger"],
    ["cs", "Minus", "_", "text-smaller"],
    ["cs", "Slash", "?", "shortcuts"],
    ["cs", "KeyF", "F", "focus-mode"],
    ["cs", "Backslash", "|", "split-toggle"],
    ["csm", "KeyK", "K", undefined],
  ])("mods %s %s (%s) → %s", (mods, code, key, want) => expect(shortcutFor(ev(mods, code, key), "desktop")).toBe(want));

  // What the browser keeps (Ctrl+N/T/W and Shift forms, Ctrl+Tab, Ctrl+Q) never
  // reaches a page outside full screen: each such shortcut has a key that does.
  it.each<[string, string, string, string | undefined, string | undefined]>([
    ["sa", "KeyN", "N", "new-agent", undefined],
    ["sa", "KeyW", "W", "close-agent", undefined],
    ["cs", "KeyN", "N", "new-agent", "new-agent"],
    ["csa", "KeyN", "N", "new-window", undefined],
    ["", "F11", "F11", "full-screen", undefined],
    ["cs", "KeyK", "K", "search", "search"],
  ])("browser: mods %s %s (%s) → %s (desktop %s)", (mods, code, key, browser, desktop) => {
    expect(shortcutFor(ev(mods, code, key), "browser")).toBe(browser);
    expect(shortcutFor(ev(mods, code, key), "desktop")).toBe(desktop);
  });

  it("shows each host its own keys and no key a browser keeps", () => {
    expect([keysText("new-agent", "browser"), keysText("close-agent", "browser")]).toEqual([
      "Alt+Shift+N",
      "Alt+Shift+W",
    ]);
    expect([keysText("new-agent", "desktop"), keysText("full-screen", "desktop")]).toEqual(["Ctrl+Shift+N", ""]);
    const reserved = /^Ctrl(\+Shift)?\+(N|T|W|Tab|Q)$/;
    const browserKeys = shortcutGroups("browser").flatMap((g) =>
      g.items.flatMap((i) => i.keys.map((k) => k.join("+"))),
    );
    expect(browserKeys.filter((k) => reserved.test(k))).toEqual([]);
  });

  it("has unique ids and lists only Linux keys", () => {
    const ids = SHORTCUTS.flatMap((g) => g.items.map((i) => i.id));
    expect(new Set(ids).size).toBe(ids.length);
    const caps = SHORTCUTS.flatMap((g) => g.items.flatMap((i) => i.keys.flat()));
    expect(caps.filter((c) => /[⌘⌥⇧⌃]/.test(c))).toEqual([]);
  });

  it("leaves plain Alt arrows to text fields and terminals, not the primary form", () => {
    const field = { closest: (s: string) => (s.includes("textarea") ? {} : null) } as unknown as EventTarget;
    expect(leaveToField("agent-next", ev("a", "ArrowDown"), field)).toBe(true);
    expect(leaveToField("agent-next", ev("csa", "ArrowDown"), field)).toBe(false);
    expect(leaveToField("search", ev("cs", "KeyK"), field)).toBe(false);
  });
});
