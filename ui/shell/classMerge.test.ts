// @vitest-environment node
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { twMerge } from "tailwind-merge";
import { describe, expect, it } from "vitest";
import { mergeClasses } from "./classMerge";

// Every word of every string in the page's code: the classes the page can pass.
function wordsInCode(): string[] {
  const root = join(__dirname, "..");
  const words = new Set<string>();
  const walk = (dir: string) => {
    for (const f of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, f.name);
      if (f.isDirectory()) {
        if (f.name !== "node_modules" && f.name !== "dist") walk(path);
      } else if (/\.tsx?$/.test(f.name) && !/\.test\./.test(f.name)) {
        for (const m of readFileSync(path, "utf8").matchAll(/"([^"\n]*)"|'([^'\n]*)'|`([^`]*)`/g))
          for (const w of (m[1] ?? m[2] ?? m[3]).split(/[\s`"'{}$]+/)) if (w) words.add(w);
      }
    }
  };
  walk(join(root, "features"));
  walk(join(root, "shell"));
  return [...words];
}

describe("mergeClasses", () => {
  // The reference is the general class merger the page used before: for every
  // pair of the classes in the code, in both orders, the result is the same.
  it("overrides exactly as the general merger does, for every pair of classes in the code", () => {
    const words = wordsInCode();
    expect(words.length).toBeGreaterThan(1000);
    const known = (merge: (s: string) => string) => words.filter((w) => merge(`${w} ${w}`) === w);
    const classes = known(twMerge);
    expect(known(mergeClasses)).toEqual(classes);
    const differ: string[] = [];
    for (const a of classes)
      for (const b of classes) {
        const pair = `${a} ${b}`;
        if (a !== b && mergeClasses(pair) !== twMerge(pair)) differ.push(pair);
      }
    expect(differ).toEqual([]);
  });

  it.each([
    ["px-2 px-4 text-sm", "px-4 text-sm"],
    ["p-2 px-3", "p-2 px-3"],
    ["px-3 py-1 p-2", "p-2"],
    ["text-xs text-amber-600 leading-5 text-[13px]", "text-amber-600 text-[13px]"],
    [
      "hover:bg-panel dark:hover:bg-red-500 hover:dark:bg-white bg-canvas",
      "hover:bg-panel hover:dark:bg-white bg-canvas",
    ],
    ["!p-2 p-4", "!p-2 p-4"],
    ["[scrollbar-width:thin] [scrollbar-width:none] [contain:strict]", "[scrollbar-width:none] [contain:strict]"],
    ["bg-black/20 bg-brand-500/[0.04] korvane-own x-1", "bg-brand-500/[0.04] korvane-own x-1"],
    [
      "size-4 w-2 h-3 flex-1 shrink-0 truncate overflow-hidden",
      "size-4 w-2 h-3 flex-1 shrink-0 truncate overflow-hidden",
    ],
    ["w-2 h-3 shrink-0 overflow-hidden size-4 flex-1 truncate", "size-4 flex-1 truncate"],
    ["  rounded-md   rounded-xl ", "rounded-xl"],
  ])("%s", (input, merged) => {
    expect(mergeClasses(input)).toBe(merged);
    expect(twMerge(input)).toBe(merged);
  });
});
