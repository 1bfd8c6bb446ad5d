// The desktop window's start as the user sees it: from exec to what the screen
// shows, read from a virtual display's frame buffer, beside a static WebKitGTK
// window of the same size (bench/webkit_static.c) started in the same rounds.
//   - window: the window is on the screen (the display's black is gone);
//   - frame:  the sidebar's place shows the page's panel colour (neither the
//             display's black nor a blank white view);
//   - rows:   the sidebar's list is drawn (its text stands out from its background).
// Korvane runs with 10 and with 1,000 session records; every start has a fresh
// home. The table gives medians of interleaved rounds.
// Run: node bench/desktop_start_bench.mjs [rounds]   (needs build/app/korvane,
// build/bench/webkit_static, Xvfb and dbus-run-session)
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = process.env.KORVANE_BUILD ?? path.join(here, "../build");
const korvane = path.join(build, "app/korvane");
const staticWindow = path.join(build, "bench/webkit_static");
const { makeHome, sessionRecords, writeSessions } = await import(
  path.join(here, "../tests/e2e/page_fixture.mjs")
);
const { folderEnv } = await import(path.join(here, "../tests/e2e/harness.mjs"));
const { median, load } = await import(path.join(here, "figures.mjs"));

const rounds = Number(process.argv[2] ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A virtual display whose frame buffer Xvfb keeps in a file (XWD layout).
const fbdir = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-fb-"));
const display = `:${90 + (process.pid % 100)}`;
const xvfb = spawn(
  "Xvfb",
  [
    display,
    "-screen",
    "0",
    "1440x900x24",
    "-fbdir",
    fbdir,
    "-br",
    "-nolisten",
    "tcp",
  ],
  {
    stdio: "ignore",
  },
);
const fbFile = path.join(fbdir, "Xvfb_screen0");
for (let i = 0; i < 200 && !fs.existsSync(fbFile); i++) await sleep(50);

// The screen as 0xRRGGBB values.
function screen() {
  const b = fs.readFileSync(fbFile);
  const field = (i) => b.readUInt32BE(i * 4);
  const width = field(4);
  const height = field(5);
  const lsb = field(7) === 0;
  const stride = field(12);
  const start = field(0) + field(19) * 12;
  const px = (x, y) => {
    const o = start + y * stride + x * 4;
    return (lsb ? b.readUInt32LE(o) : b.readUInt32BE(o)) & 0xffffff;
  };
  return { width, height, px };
}
const luma = (c) =>
  0.299 * (c >> 16) + 0.587 * ((c >> 8) & 0xff) + 0.114 * (c & 0xff);

// Pixels of the sidebar's list that stand out from its most common shade, as
// the desktop smoke test counts them.
function marks(s) {
  const counts = new Map();
  const box = [];
  for (let y = 120; y < 800; y += 2)
    for (let x = 8; x < 260; x += 2) box.push(luma(s.px(x, y)));
  for (const l of box)
    counts.set(Math.round(l / 8), (counts.get(Math.round(l / 8)) ?? 0) + 1);
  const background =
    [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0] * 8;
  return box.filter((l) => Math.abs(l - background) > 60).length;
}
// Rows drawn: the list's text covers this many sampled pixels (a quarter of
// them), which the placeholder's one word does not reach.
const ROWS_MARKED = 600;

async function start(name, cmd, env) {
  const t0 = performance.now();
  const proc = spawn("dbus-run-session", ["--", cmd], {
    env: { ...env, DISPLAY: display },
    stdio: "ignore",
    detached: true,
  });
  const got = { window: NaN, frame: NaN, rows: NaN };
  const deadline = t0 + 60000;
  while (performance.now() < deadline && Number.isNaN(got.rows)) {
    const t = performance.now() - t0;
    const s = screen();
    const mid = s.px(640, 450);
    const side = s.px(130, 600);
    if (Number.isNaN(got.window) && mid !== 0) got.window = t;
    if (Number.isNaN(got.frame) && side !== 0 && side !== 0xffffff)
      got.frame = t;
    if (!Number.isNaN(got.frame) && marks(s) >= ROWS_MARKED) got.rows = t;
    await sleep(5);
  }
  process.kill(-proc.pid, "SIGTERM");
  await new Promise((r) => proc.once("exit", r));
  // The display shows black again before the next start.
  for (let i = 0; i < 400 && screen().px(640, 450) !== 0; i++) await sleep(10);
  return got;
}

function korvaneHome(n) {
  const home = makeHome();
  writeSessions(home.claude, sessionRecords(n));
  const env = { PATH: "/usr/bin:/bin", ...folderEnv(home.tmp), KORVANE_PREVIEW: "" };
  return { env, remove: home.remove };
}

const runs = [
  [
    "static WebKitGTK window",
    () => ({
      cmd: staticWindow,
      env: { PATH: "/usr/bin:/bin", HOME: os.tmpdir() },
    }),
  ],
  ["korvane, 10 records", () => ({ cmd: korvane, ...korvaneHome(10) })],
  ["korvane, 1,000 records", () => ({ cmd: korvane, ...korvaneHome(1000) })],
];
const results = Object.fromEntries(runs.map(([name]) => [name, []]));
const loads = [load()];
try {
  for (let round = -1; round < rounds; round++) {
    for (const [name, make] of runs) {
      const { cmd, env, remove } = make();
      const got = await start(name, cmd, env);
      remove?.();
      if (round >= 0) results[name].push(got); // the first round warms the caches
    }
    loads.push(load());
  }
} finally {
  xvfb.kill();
  fs.rmSync(fbdir, { recursive: true, force: true });
}
const f = (n) => (Number.isFinite(n) ? n.toFixed(0) : "-");
console.log(
  `load (1, 5, 15 min) at start and after each round: ${loads.join(" | ")}`,
);
console.log(
  `medians of ${rounds} interleaved rounds, exec to what the screen shows (${os.cpus().length} cores)\n`,
);
console.log("| start | window ms | frame painted ms | sidebar rows ms |");
console.log("|---|---|---|---|");
for (const [name] of runs) {
  const r = results[name];
  console.log(
    `| ${name} | ${f(median(r.map((x) => x.window)))} | ${f(median(r.map((x) => x.frame)))} | ${f(median(r.map((x) => x.rows)))} |`,
  );
}
