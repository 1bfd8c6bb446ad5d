// Writes the page's command types from the core's list of declarations
// (build/commands.json): each command's arguments and result, and the named
// records they use. scripts/contract.mjs writes the result to contract.gen.ts;
// contract.test.ts fails while that file differs from a fresh one.
import { format, resolveConfig } from "prettier";

/** A shape as the core writes it (app/shape.h). */
export type CoreShape =
  | "string"
  | "number"
  | "boolean"
  | "null"
  | "unknown"
  | { literal: string }
  | { array: CoreShape }
  | { tuple: CoreShape[] }
  | { record: CoreShape }
  | { oneOf: CoreShape[] }
  | { ref: string }
  | { object: { key: string; shape: CoreShape; optional: boolean }[]; open: boolean };

export interface CoreArg {
  key: string;
  type: string;
  shape?: CoreShape;
  optional?: boolean;
}

export interface CoreCommand {
  name: string;
  run: string;
  args: CoreArg[];
  result?: CoreShape;
}

export interface CoreContract {
  commands: CoreCommand[];
  shapes?: Record<string, CoreShape>;
  events: string[];
}

const PRIMITIVES = new Set(["string", "number", "boolean", "null", "unknown"]);

function key(name: string): string {
  return /^[A-Za-z_$][\w$]*$/.test(name) ? name : JSON.stringify(name);
}

function members(shape: Extract<CoreShape, { object: unknown }>): string {
  const parts = shape.object.map((f) => `${key(f.key)}${f.optional ? "?" : ""}: ${tsType(f.shape)};`);
  if (shape.open) parts.push("[extra: string]: unknown;");
  return parts.length ? `{ ${parts.join(" ")} }` : "Record<never, never>";
}

/** The TypeScript type of a shape; throws on a shape this generator does not know. */
export function tsType(shape: CoreShape): string {
  if (typeof shape === "string") {
    if (!PRIMITIVES.has(shape)) throw new Error(`unknown shape ${JSON.stringify(shape)}`);
    return shape;
  }
  if ("literal" in shape) return JSON.stringify(shape.literal);
  if ("array" in shape) {
    const item = tsType(shape.array);
    return /[|&]/.test(item) && !item.startsWith("{") ? `(${item})[]` : `${item}[]`;
  }
  if ("tuple" in shape) return `[${shape.tuple.map(tsType).join(", ")}]`;
  if ("record" in shape) return `Record<string, ${tsType(shape.record)}>`;
  if ("oneOf" in shape) return shape.oneOf.map(tsType).join(" | ");
  if ("ref" in shape) return shape.ref;
  if ("object" in shape) return members(shape);
  throw new Error(`unknown shape ${JSON.stringify(shape)}`);
}

function argsType(args: CoreArg[]): string {
  if (!args.length) return "Record<never, never>";
  const parts = args.map((a) => {
    if (!a.shape) throw new Error(`argument ${a.key} has no shape`);
    return `${key(a.key)}${a.optional ? "?" : ""}: ${tsType(a.shape)};`;
  });
  return `{ ${parts.join(" ")} }`;
}

/** The text of contract.gen.ts for the core's list, before formatting. */
export function renderContract(core: CoreContract): string {
  const out = [
    "// Generated from the core's command declarations (build/commands.json) by",
    "// scripts/contract.mjs; do not edit. After changing a declaration, run",
    "// `npm run contract` in ui/ with the core built.",
    "",
  ];
  const shapes = core.shapes ?? {};
  for (const name of Object.keys(shapes).sort()) {
    const shape = shapes[name];
    if (typeof shape === "object" && "object" in shape) out.push(`export interface ${name} ${members(shape)}`, "");
    else out.push(`export type ${name} = ${tsType(shape)};`, "");
  }
  out.push("/** Every command of the core: its arguments and its answer. */", "export interface CoreCommands {");
  for (const c of [...core.commands].sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (!c.result) throw new Error(`command ${c.name} has no result`);
    out.push(`${key(c.name)}: { args: ${argsType(c.args)}; result: ${tsType(c.result)} };`);
  }
  out.push("}", "");
  return out.join("\n");
}

/** contract.gen.ts for the core's list, formatted as the page's other files. */
export async function contractFile(core: CoreContract, path: string): Promise<string> {
  const options = (await resolveConfig(path)) ?? {};
  return format(renderContract(core), { ...options, filepath: path });
}
