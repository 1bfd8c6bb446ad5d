// Session records for the page tests: a Claude folder with agents in several
// projects and states, each with its transcript so none is hidden.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { folderEnv, korvaneBin, root, spawnKorvane } from "./harness.mjs";

const PROJECTS = ["acme-api", "acme-web", "billing", "docs-site", "infra"];
const STATES = ["waiting", "working", "idle", "working", "idle", "starting"];

/** `n` records spread over five projects; every seventh one stale (ended). */
export function sessionRecords(n, now = Date.now()) {
  return Array.from({ length: n }, (_, i) => {
    const project = PROJECTS[i % PROJECTS.length];
    const stale = i % 7 === 6;
    const record = {
      sessionId: `s-${String(i).padStart(2, "0")}-${project}`,
      cwd: `/home/dev/${project}`,
      project,
      name: `${["fix", "add", "refactor", "review", "port"][i % 5]} ${["login", "search", "invoices", "deploy", "cache", "docs"][i % 6]} ${i}`,
      status: STATES[i % STATES.length],
      startedAt: now - (i + 1) * 60_000,
      updatedAt: stale ? now - 3_600_000 : now,
      branch: i % 3 === 0 ? "main" : `feature/${project}-${i}`,
      context: { percent: (i * 13) % 100 },
    };
    if (record.status === "waiting") record.waiting = { reason: "permission", detail: "Allow Bash(npm test)?", since: now - 30_000 };
    if (record.status === "working") record.turn = { startedAt: now - 90_000, prompt: "Make the failing tests pass" };
    return record;
  });
}

/** Environment under which korvane's login shell puts the fake claude first on its PATH. */
export const fakeClaudeEnv = () => {
  const fakes = path.join(root, "tests/fakes");
  return { SHELL: path.join(fakes, "login-shell"), FAKE_SHELL_PATH: `${fakes}:/usr/bin:/bin` };
};

/**
 * Has the fake claude (korvane started with `fakeClaudeEnv`) list the live records (fresh and not ended) as its
 * background jobs: a fresh record that claude does not list is taken for a
 * session that died and is hidden after two list reads.
 */
export function listAsJobs(claudeDir, records, now = Date.now()) {
  const agents = records
    .filter((r) => r.status !== "ended" && now - r.updatedAt < 60_000)
    .map((r) => ({ id: r.sessionId.slice(0, 8), sessionId: r.sessionId, name: r.name, cwd: r.cwd, startedAt: r.startedAt, pid: process.pid }));
  fakeScenario(claudeDir, { agents });
}

/** Tells the fake claude under `claudeDir` what to answer: its scenario (agents it lists, commands it holds back). */
export function fakeScenario(claudeDir, scenario) {
  const fake = path.join(claudeDir, ".fake");
  fs.mkdirSync(fake, { recursive: true });
  fs.writeFileSync(path.join(fake, "scenario.json"), JSON.stringify(scenario));
}

export function writeSessions(claudeDir, records) {
  const sessions = path.join(claudeDir, "korvane", "sessions");
  fs.mkdirSync(sessions, { recursive: true });
  for (const r of records) {
    fs.writeFileSync(path.join(sessions, `${r.sessionId}.json`), JSON.stringify(r));
    const project = path.join(claudeDir, "projects", r.cwd.replace(/\//g, "-"));
    fs.mkdirSync(project, { recursive: true });
    fs.writeFileSync(path.join(project, `${r.sessionId}.jsonl`), "");
  }
}

/** A fresh home, data and Claude folder that survive restarts of korvane. */
export function makeHome() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "korvane-page-"));
  const claude = path.join(tmp, "claude");
  fs.mkdirSync(path.join(claude, "korvane", "sessions"), { recursive: true });
  fs.mkdirSync(path.join(tmp, "home"));
  return {
    tmp,
    claude,
    data: path.join(tmp, "data", "com.korvane.desktop"),
    // A child korvane started (the fake claude answering a list) may still write
    // its log as the folder goes: removal tries again.
    remove: () => fs.rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

/** Starts korvane's browser host (`program`) on `home`; the fake claude answers its agent list. */
export async function startOn(home, env = {}, program = korvaneBin) {
  const childEnv = {
    PATH: `${path.join(root, "tests/fakes")}:${process.env.PATH ?? "/usr/bin:/bin"}`,
    ...folderEnv(home.tmp),
    KORVANE_WEB_PORT: "0",
    KORVANE_HOST: "web",
    ...env,
  };
  return await spawnKorvane(program, childEnv);
}

/** Marks the tour as done, so the page opens on its agents. */
export function skipTour(home) {
  fs.mkdirSync(home.data, { recursive: true });
  fs.writeFileSync(path.join(home.data, "ui-state.json"), JSON.stringify({ onboarded: true }));
}

/** Ends the background jobs the fake claude started under `home`. */
export function endFakeJobs(home) {
  try {
    execFileSync(path.join(root, "tests/fakes/claude"), ["__cleanup"], { env: { ...process.env, CLAUDE_CONFIG_DIR: home.claude } });
  } catch {
    // nothing left to end
  }
}
