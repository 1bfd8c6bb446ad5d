#pragma once
// Codex agents: sessions of Codex's `codex` program, each living in one of the
// application's terminals under the agent's id. The application keeps the list
// in codex.json, hands the page the command line that starts or resumes each
// agent, and learns what Codex does from a hook script that writes the agent's
// latest hook event into the shared folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agents/pty.h"
#include "app/app.h"
#include "base/invocation.h"

namespace korvane {

struct CodexAgent {
  std::string id;  // "codex-" + createdAt
  std::string name;
  std::string cwd;
  std::uint64_t created_at = 0;
  std::optional<std::string> prompt;
  friend bool operator==(const CodexAgent&, const CodexAgent&) = default;
};

// The hook events, in the order of the command line.
inline constexpr const char* kCodexHookEvents[] = {
    "SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "PermissionRequest", "Stop", "SessionEnd"};

// The variable of an agent's terminal that names the agent to its hooks: the hook
// command is then the same text for every agent, and Codex's trust of it (kept
// per command text) covers them all.
inline constexpr const char* kCodexAgentVariable = "KORVANE_CODEX_AGENT";

// <claude dir>/korvane/codex and <claude dir>/korvane/bin/codex-hook.
std::filesystem::path codex_dir();
std::filesystem::path codex_hook_path();
// The exact text of the hook script.
const std::string& codex_hook_script();

// codex.json: a JSON array of agents, strictly read; any fault reads as no agents.
std::vector<CodexAgent> load_codex_agents();
std::expected<std::vector<CodexAgent>, std::string> parse_codex_agents(std::string_view text);
std::string codex_agents_text(const std::vector<CodexAgent>& agents);
// Nothing in preview mode; "no app data dir" without a data folder.
std::expected<void, std::string> save_codex_agents(const std::vector<CodexAgent>& agents);

// The recorded Codex session of an agent.
std::optional<std::string> codex_session_id(const std::string& agent_id);

// The "-c" value that makes Codex run the hook script for one event.
std::string codex_hook_option(const std::filesystem::path& hook, const std::string& event);
// The command line that starts or resumes an agent.
std::vector<std::string> codex_argv(const CodexAgent& agent, const std::filesystem::path& hook,
                                    const std::optional<std::string>& session_id);

// The path of a new worktree "kv/<name>" of the repository holding `folder`.
std::expected<std::string, std::string> codex_worktree(const std::filesystem::path& folder, const std::string& name);

CommandResult codex_available();
CommandResult codex_list(Ptys& ptys);
CommandResult codex_new(App& app, const std::string& cwd, const std::string& name,
                        const std::optional<std::string>& prompt, const std::optional<std::string>& worktree);
CommandResult codex_stop(App& app, const std::string& id);
CommandResult codex_remove(App& app, const std::string& id);

}  // namespace korvane
