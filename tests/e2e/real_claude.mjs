// The real Claude Code command line (pinned in tools/claude-code) run offline
// against the Messages API stand-in: a Claude folder it starts in without asking
// anything, and the environment korvane hands it.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { HANG, root } from "./harness.mjs";

export const claudeBinDir = path.join(root, "tools/claude-code/node_modules/.bin");
export const claudeBin = path.join(claudeBinDir, "claude");
const API_KEY = "sk-ant-standin-0000000000000000";

/**
 * Makes `claude` (a Claude folder) one the CLI starts in offline: onboarding
 * done, the stand-in's key approved, `trusted` folders trusted, no updates or
 * other traffic, and tool permissions as `permissions` says.
 */
export function prepareClaudeFolder(claude, trusted, permissions = {}) {
  fs.mkdirSync(claude, { recursive: true });
  const projects = Object.fromEntries(trusted.map((f) => [f, { hasTrustDialogAccepted: true, allowedTools: [] }]));
  fs.writeFileSync(
    path.join(claude, ".claude.json"),
    JSON.stringify({
      hasCompletedOnboarding: true,
      theme: "dark",
      customApiKeyResponses: { approved: [API_KEY.slice(-20)], rejected: [] },
      projects,
    }),
  );
  // Korvane hands claude no CLAUDE_* variable but the folder: these come from its settings.
  fs.writeFileSync(
    path.join(claude, "settings.json"),
    JSON.stringify({ env: { CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1" }, permissions }),
  );
}

/** What korvane runs with so that its login shell finds the pinned claude and claude finds the stand-in. */
export function realClaudeEnv(api) {
  const fakes = path.join(root, "tests/fakes");
  return {
    SHELL: path.join(fakes, "login-shell"),
    FAKE_SHELL_PATH: `${claudeBinDir}:/usr/bin:/bin`,
    ANTHROPIC_BASE_URL: api.url,
    ANTHROPIC_API_KEY: API_KEY,
    DISABLE_AUTOUPDATER: "1",
    DISABLE_TELEMETRY: "1",
    DISABLE_ERROR_REPORTING: "1",
  };
}

/**
 * The same for a korvane started as from a desktop launcher: the gateway is not
 * in its own environment but exported by the user's login shell, as a terminal
 * start of claude would see it.
 */
export function gatewayInLoginShell(api) {
  const { ANTHROPIC_BASE_URL, ...env } = realClaudeEnv(api);
  return { ...env, FAKE_SHELL_RC: `export ANTHROPIC_BASE_URL='${ANTHROPIC_BASE_URL}'` };
}

/** Runs the pinned claude as korvane does (the Claude folder of makeHome, its home beside it); its output. */
export function runClaude(claude, api, args, cwd) {
  return execFileSync(claudeBin, args, {
    cwd,
    encoding: "utf8",
    timeout: HANG,
    env: { PATH: `${claudeBinDir}:/usr/bin:/bin`, HOME: path.join(path.dirname(claude), "home"), CLAUDE_CONFIG_DIR: claude, ...realClaudeEnv(api) },
    stdio: ["ignore", "pipe", "pipe"],
  });
}

/** Ends the background sessions and the daemon claude runs them under. */
export function stopClaude(claude, api) {
  try {
    runClaude(claude, api, ["daemon", "stop", "--any"]);
  } catch {
    // none running
  }
}
