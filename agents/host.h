#pragma once
// Where the agent duties find Claude Code, its folders and the environment their
// children start from. The defaults are the application's own answers; tests
// point them at the fake programs and at temporary folders instead of changing
// this process's environment.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/environment.h"

namespace korvane {

struct AgentHost {
  // <claude dir>: Claude Code's folder.
  std::function<std::filesystem::path()> claude_dir;
  // The application data folder, none when there is none.
  std::function<std::optional<std::filesystem::path>()> data_dir;
  // The PATH every claude, git, gh and terminal child gets.
  std::function<std::string()> login_shell_path;
  // The claude program, none when it is not installed.
  std::function<std::optional<std::filesystem::path>()> find_claude;
  // The application's own environment, the start of every child's environment.
  std::function<Environment()> environment;
  // Preview mode (KORVANE_PREVIEW present).
  std::function<bool()> preview;
};

// The application's answers (app/folders.h, app/locate_claude.h, base/environment.h).
AgentHost default_agent_host();

// The host in force; a copy that stays valid while another thread replaces it.
std::shared_ptr<const AgentHost> agent_host();
void set_agent_host(AgentHost host);

// Shorthands for the members of the host in force.
std::filesystem::path host_claude_dir();
// <claude dir>/korvane, the folder shared with the companion plugin.
std::filesystem::path host_korvane_dir();
bool host_preview();

// The names of `env` that a claude child must not inherit: those beginning with
// "CLAUDE", except exactly "CLAUDE_CONFIG_DIR".
std::vector<std::string> claude_variables_to_remove(const Environment& env);

}  // namespace korvane
