#pragma once
// New Claude Code agents: a background job in a folder, optionally in a worktree
// of its own and optionally from a branch, a pull request or an issue.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agents/start_from.h"
#include "app/app.h"
#include "base/invocation.h"
#include "base/json.h"

namespace korvane {

// What preparing a start point gives.
struct StartPoint {
  std::optional<std::filesystem::path> folder;  // a worktree made here; the agent starts in it
  std::optional<std::string> worktree_name;     // for Claude Code to make
  std::optional<std::string> text;              // a first instruction
  std::optional<std::string> name;              // the name when the user gave none
  friend bool operator==(const StartPoint&, const StartPoint&) = default;
};

// Blocking (git and gh runs).
std::expected<StartPoint, std::string> start_from_worktree(const std::filesystem::path& folder, const StartFrom& from);

// "123", "#123", "…/pull/123", "…/issues/123/" give "123"; none otherwise.
std::optional<std::string> ref_number(std::string_view reference);

// The job id Claude Code printed ("" when it printed none). Blocking.
CommandResult new_agent(App& app, const std::string& cwd, const std::string& name,
                        const std::optional<std::string>& prompt, const std::optional<std::string>& worktree,
                        const std::optional<StartFrom>& from);

}  // namespace korvane
