// Writes shell/contract.gen.ts from the core's list of command declarations:
//   node scripts/contract.mjs [path of commands.json]   (default ../build/commands.json)
import { readFileSync, writeFileSync } from "node:fs";
import { argv } from "node:process";
import console from "node:console";
import { URL, fileURLToPath } from "node:url";
import { runnerImport } from "vite";

const list = argv[2] ?? fileURLToPath(new URL("../../build/commands.json", import.meta.url));
const target = fileURLToPath(new URL("../shell/contract.gen.ts", import.meta.url));
const { module } = await runnerImport(fileURLToPath(new URL("../shell/contractGen.ts", import.meta.url)));
writeFileSync(target, await module.contractFile(JSON.parse(readFileSync(list, "utf8")), target));
console.log(`wrote ${target}`);
