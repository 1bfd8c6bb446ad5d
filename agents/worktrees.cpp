#include "agents/worktrees.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <mutex>

#include "agents/claude_runs.h"
#include "base/text.h"
#include "base/threads.h"

namespace korvane {
namespace {

std::mutex setup_mutex;
WorktreeSetup& setup_slot() {
  static WorktreeSetup setup = [](App& app, const std::filesystem::path& folder) {
    setup_new_worktree(app.platform.events, folder);
  };
  return setup;
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::filesystem::path worktree_path(const std::filesystem::path& root, const std::string& name) {
  const auto folder = root / ".claude" / "worktrees";
  std::filesystem::path candidate = folder / name;
  for (unsigned n = 2; entry_exists(candidate); ++n) candidate = folder / fmt::format("{}-{}", name, n);
  return candidate;
}

std::expected<void, std::string> check_branch_name(const std::filesystem::path& repo, const std::string& name) {
  const auto refused = [&] { return std::unexpected(fmt::format("Not a branch name: {}", name)); };
  if (name.empty() || name.front() == '-' || name.front() == '+' || name.find(':') != std::string::npos) {
    return refused();
  }
  const auto checked = run_tool(repo, "git", {"check-ref-format", "--branch", name});
  if (!checked || trim(*checked) != name) return refused();
  return {};
}

std::string origin_fetch_refspec(const std::string& branch) {
  return "refs/heads/" + branch + ":refs/remotes/origin/" + branch;
}

void set_setup_new_worktree(WorktreeSetup setup) {
  std::lock_guard lock(setup_mutex);
  setup_slot() = std::move(setup);
}

void setup_new_worktree(App& app, const std::filesystem::path& folder) {
  WorktreeSetup setup;
  {
    std::lock_guard lock(setup_mutex);
    setup = setup_slot();
  }
  setup(app, folder);
}

void start_setup_new_worktree(App& app, const std::filesystem::path& folder) {
  start_detached_or_log("the new worktree's setup", [&app, folder] { setup_new_worktree(app, folder); });
}

}  // namespace korvane
