// @vitest-environment node
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { contractDiff, pageContract, type CoreContract } from "./contract";
import { contractFile, renderContract, tsType, type CoreShape } from "./contractGen";

const listPath = process.env.KORVANE_COMMANDS_JSON;

describe("command and event contract", () => {
  it.skipIf(!listPath)("matches the core's declarations (KORVANE_COMMANDS_JSON)", () => {
    const core = JSON.parse(readFileSync(listPath!, "utf8")) as CoreContract;
    expect(contractDiff(core)).toEqual([]);
  });

  it.skipIf(!listPath)("has its generated command types up to date (else: npm run contract)", async () => {
    const core = JSON.parse(readFileSync(listPath!, "utf8")) as CoreContract;
    const path = fileURLToPath(new URL("./contract.gen.ts", import.meta.url));
    expect(readFileSync(path, "utf8")).toBe(await contractFile(core, path));
  });
  if (!listPath) console.warn("contract check skipped: KORVANE_COMMANDS_JSON is not set (the core build writes it)");

  it("reports each planted mismatch", () => {
    const planted: [string, (c: CoreContract) => void, string][] = [
      [
        "renamed command",
        (c) => (c.commands[0].name = "agent_changez"),
        "command agent_changez is missing on the page",
      ],
      [
        "renamed argument",
        (c) => (c.commands[0].args[0].key = "folder"),
        "command agent_changes: argument folder is missing on the page",
      ],
      [
        "extra argument",
        (c) => c.commands[1].args.push({ key: "force", type: "bool" }),
        "command agent_close: argument force is missing on the page",
      ],
      [
        "run mode",
        (c) => (c.commands[0].run = "sync"),
        "command agent_changes runs sync in the core, async on the page",
      ],
      ["renamed event", (c) => (c.events[0] = "korvane://abut"), "event korvane://abut is not typed on the page"],
    ];
    expect(contractDiff(pageContract())).toEqual([]);
    for (const [what, alter, sentence] of planted) {
      const core = structuredClone(pageContract());
      alter(core);
      expect(contractDiff(core), what).toContain(sentence);
    }
  });

  it("writes each shape as the TypeScript it stands for", () => {
    const cases: [CoreShape, string][] = [
      ["string", "string"],
      [{ oneOf: ["string", "null"] }, "string | null"],
      [{ array: { oneOf: [{ literal: "a" }, { literal: "b" }] } }, '("a" | "b")[]'],
      [{ tuple: ["string", "number"] }, "[string, number]"],
      [{ record: "unknown" }, "Record<string, unknown>"],
      [{ ref: "WindowInfo" }, "WindowInfo"],
      [
        {
          object: [
            { key: "a", shape: "boolean", optional: false },
            { key: "b-c", shape: { array: "number" }, optional: true },
          ],
          open: true,
        },
        '{ a: boolean; "b-c"?: number[]; [extra: string]: unknown; }',
      ],
    ];
    for (const [shape, ts] of cases) expect(tsType(shape), JSON.stringify(shape)).toBe(ts);
    expect(() => tsType("undeclared" as CoreShape)).toThrow("unknown shape");
    const file = renderContract({
      commands: [
        {
          name: "git_root",
          run: "sync",
          args: [{ key: "cwd", type: "text", shape: "string", optional: false }],
          result: { oneOf: ["string", "null"] },
        },
        {
          name: "tray_today",
          run: "sync",
          args: [{ key: "usd", type: "optF64", shape: { oneOf: ["number", "null"] }, optional: true }],
          result: "null",
        },
      ],
      shapes: { Pair: { object: [{ key: "a", shape: "string", optional: false }], open: false } },
      events: [],
    });
    expect(file).toContain("export interface Pair { a: string; }");
    expect(file).toContain("git_root: { args: { cwd: string; }; result: string | null };");
    expect(file).toContain("tray_today: { args: { usd?: number | null; }; result: null };");
  });

  it("accepts page-to-page and host events in the core's list", () => {
    const core = pageContract();
    core.events.push("korvane://order", "host:popup-menu");
    expect(contractDiff(core)).toEqual([]);
  });
});
