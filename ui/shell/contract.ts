// Compares the page's command and event maps with the list the core build
// writes from its declarations, so a rename on either side fails one test.
// Argument and result types are the compiler's to check: they are generated
// from the same list (contractGen.ts).
import { COMMANDS } from "./commands";
import type { CoreContract } from "./contractGen";
import { CORE_EVENTS, PAGE_EVENTS } from "./events";

export type { CoreContract };

/** The page's side in the core's format (argument types left blank). */
export function pageContract(): CoreContract {
  return {
    commands: Object.entries(COMMANDS).map(([name, decl]) => ({
      name,
      run: decl.run,
      args: decl.args.map((key) => ({ key, type: "" })),
    })),
    events: [...CORE_EVENTS],
  };
}

/** Every difference between the two sides, one sentence each; empty when they agree. */
export function contractDiff(core: CoreContract, page: CoreContract = pageContract()): string[] {
  const out: string[] = [];
  const coreCmds = new Map(core.commands.map((c) => [c.name, c]));
  const pageCmds = new Map(page.commands.map((c) => [c.name, c]));
  for (const name of coreCmds.keys()) if (!pageCmds.has(name)) out.push(`command ${name} is missing on the page`);
  for (const [name, p] of pageCmds) {
    const c = coreCmds.get(name);
    if (!c) {
      out.push(`command ${name} is not declared by the core`);
      continue;
    }
    if (c.run !== p.run) out.push(`command ${name} runs ${c.run} in the core, ${p.run} on the page`);
    const ck = c.args.map((a) => a.key);
    const pk = p.args.map((a) => a.key);
    for (const k of ck) if (!pk.includes(k)) out.push(`command ${name}: argument ${k} is missing on the page`);
    for (const k of pk) if (!ck.includes(k)) out.push(`command ${name}: argument ${k} is not read by the core`);
  }
  const coreEvents = new Set(core.events);
  for (const e of coreEvents)
    if (!page.events.includes(e) && !PAGE_EVENTS.includes(e)) out.push(`event ${e} is not typed on the page`);
  for (const e of page.events) if (!coreEvents.has(e)) out.push(`event ${e} is not declared by the core`);
  return out;
}
