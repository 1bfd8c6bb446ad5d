import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { contractDiff, pageContract, type CoreContract } from "./contract";

const listPath = process.env.KORVANE_COMMANDS_JSON;

describe("command and event contract", () => {
  it.skipIf(!listPath)("matches the core's declarations (KORVANE_COMMANDS_JSON)", () => {
    const core = JSON.parse(readFileSync(listPath!, "utf8")) as CoreContract;
    expect(core.commands.length).toBe(104);
    expect(contractDiff(core)).toEqual([]);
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

  it("accepts page-to-page and host events in the core's list", () => {
    const core = pageContract();
    core.events.push("korvane://order", "host:popup-menu");
    expect(contractDiff(core)).toEqual([]);
  });
});
