#include "agents/worktrees.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <condition_variable>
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

bool folder_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The nearest folder on the way to `path` that exists now.
std::filesystem::path nearest_existing(std::filesystem::path path) {
  while (path.has_relative_path() && !folder_exists(path)) path = path.parent_path();
  return path;
}

}  // namespace

std::filesystem::path worktree_path(const std::filesystem::path& root, const std::string& name) {
  const auto folder = root / ".claude" / "worktrees";
  std::filesystem::path candidate = folder / name;
  for (unsigned n = 2; entry_exists(candidate); ++n) candidate = folder / fmt::format("{}-{}", name, n);
  return candidate;
}

std::optional<std::filesystem::path> session_worktree(const std::filesystem::path& folder) {
  const auto roots = repo_roots(folder);
  if (!roots || same_path(roots->top.string(), roots->main.string())) return std::nullopt;
  const auto parent = roots->top.lexically_normal().parent_path();
  if (parent.filename() != "worktrees" || parent.parent_path().filename() != ".claude") return std::nullopt;
  return roots->top;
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

bool await_folder(platform::FileWatcher* watcher, const std::filesystem::path& folder,
                  std::chrono::milliseconds limit) {
  if (folder_exists(folder)) return true;
  if (!watcher) return false;
  struct Wake {
    std::mutex mu;
    std::condition_variable cv;
    bool changed = false;
  };
  const auto wake = std::make_shared<Wake>();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Watch the last folder that exists on the way; each folder made below it
    // wakes this loop, which then watches one step further.
    const auto watch = watcher->watch(nearest_existing(folder), false, [wake](const auto&) {
      std::lock_guard lock(wake->mu);
      wake->changed = true;
      wake->cv.notify_all();
    });
    if (folder_exists(folder)) return true;  // made before the watch began
    if (!watch) return false;
    std::unique_lock lock(wake->mu);
    wake->cv.wait_until(lock, deadline, [&] { return wake->changed; });
    wake->changed = false;
    lock.unlock();
    if (folder_exists(folder)) return true;
  }
  return folder_exists(folder);
}

void start_setup_when_made(App& app, const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  std::thread([&app, folder, limit] {
    if (await_folder(app.platform.watcher, folder, limit)) setup_new_worktree(app, folder);
  }).detach();
}

}  // namespace korvane
