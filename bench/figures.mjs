// What the benches' tables share: the median of a figure's rounds and the
// machine's load beside them.
import fs from "node:fs";

/** The median of the finite values of `xs` (NaN where there are none). */
export function median(xs) {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

/** The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them. */
export const load = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
