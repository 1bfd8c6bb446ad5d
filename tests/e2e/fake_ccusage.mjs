// Imported before harness.mjs: korvane finds ccusage beside its own program, so a
// copy of the program in a folder of its own gets the fake ccusage there, and
// KORVANE_BIN names that copy. `removeFakeCcusage` deletes the folder.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const bin = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-bin-"));
fs.mkdirSync(path.join(bin, "app"));
fs.copyFileSync(process.env.KORVANE_BIN ?? path.join(repo, "build/app/korvane"), path.join(bin, "app/korvane"));
fs.chmodSync(path.join(bin, "app/korvane"), 0o755);
const ccusageBin = path.join(bin, "tools/ccusage/node_modules/.bin");
fs.mkdirSync(ccusageBin, { recursive: true });
fs.writeFileSync(path.join(ccusageBin, "ccusage"), `#!/bin/sh\nexec "${path.join(repo, "tests/fakes/ccusage")}" "$@"\n`, {
  mode: 0o755,
});
process.env.KORVANE_BIN = path.join(bin, "app/korvane");

export const removeFakeCcusage = () => fs.rmSync(bin, { recursive: true, force: true });
