#pragma once
// Worktree names and places shared by new Claude Code and Codex agents, and the
// start of a new worktree's setup script.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "platform/file_watcher.h"
#include "workspaces/runner.h"   // slugify
#include "workspaces/scripts.h"  // repo_roots

namespace korvane {

// <root>/.claude/worktrees/<name>, or the first of <name>-2, <name>-3, … that does
// not exist yet. Nothing is created.
std::filesystem::path worktree_path(const std::filesystem::path& root, const std::string& name);

// The worktree that holds `folder` when it is one Claude Code keeps for a session
// (made for `claude -w`, or by Korvane at the same place): a linked checkout at
// <checkout>/.claude/worktrees/<name>, as git sees the folder. None for a main
// checkout, a worktree the user made elsewhere, or a folder outside git.
std::optional<std::filesystem::path> session_worktree(const std::filesystem::path& folder);

// The setup of a new worktree: its repository's setup script, unless a test
// installs another.
using WorktreeSetup = std::function<void(App&, const std::filesystem::path&)>;
void set_setup_new_worktree(WorktreeSetup setup);
// Runs the installed setup on the calling thread.
void setup_new_worktree(App& app, const std::filesystem::path& folder);
// Runs the setup for `folder` on a detached thread of its own; nobody waits for it.
void start_setup_new_worktree(App& app, const std::filesystem::path& folder);

// Whether `folder` is a folder within `limit`, woken by `watcher` as the path
// towards it is made (no polling). Without a watcher it looks once. Blocking.
bool await_folder(platform::FileWatcher* watcher, const std::filesystem::path& folder, std::chrono::milliseconds limit);
// Claude Code makes a worktree asked for with -w after `claude --bg` returns: on a
// detached thread, waits up to `limit` for the folder, then runs its setup.
void start_setup_when_made(App& app, const std::filesystem::path& folder, std::chrono::milliseconds limit);

// A user-given branch name before any git run with it: refused when it begins with
// '-' or '+', holds ':', or is not what `git check-ref-format --branch` accepts
// unchanged (so no "@{-1}" either). "Not a branch name: <name>".
std::expected<void, std::string> check_branch_name(const std::filesystem::path& repo, const std::string& name);
// The refspec that fetches `branch` from origin into its remote-tracking ref
// only, so a fetch can never move a local branch.
std::string origin_fetch_refspec(const std::string& branch);

// Said when a worktree name has nothing a folder name can be made of.
inline constexpr const char* kEmptyWorktreeName = "A worktree name needs at least one letter or digit.";

}  // namespace korvane
