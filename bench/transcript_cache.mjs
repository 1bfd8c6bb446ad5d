// Big transcripts for the benches, made once by make_transcript.py into
// $TMPDIR/korvane-bench-transcripts (never into the repository).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const cache = path.join(os.tmpdir(), "korvane-bench-transcripts");

/** The path of a transcript of about `mb` megabytes, made on first use. */
export function transcript(mb) {
  fs.mkdirSync(cache, { recursive: true });
  const file = path.join(cache, `${mb}.jsonl`);
  if (!fs.existsSync(file)) {
    console.error(`generating a ${mb} MB transcript...`);
    execFileSync("python3", [
      path.join(
        path.dirname(fileURLToPath(import.meta.url)),
        "make_transcript.py",
      ),
      `${file}.part`,
      String(mb),
    ]);
    fs.renameSync(`${file}.part`, file);
  }
  return file;
}
