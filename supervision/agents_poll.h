#pragma once
// The agents poll: reads the running agents, starts the restarts the user asked
// for once their agents are quiet, advances the hand-offs of sessions running
// elsewhere by their request files, rebuilds the tray and tells the page whether
// the list changed. Its period adapts: 2 s while something waits, 4 s while a
// window is on screen, 10 s otherwise. Running `claude agents --json` costs a
// second of CPU, so a pass reads the list again only when Claude Code's own agent
// files changed, when a restart or hand-off waits on it, or once a minute (a
// process that died without tidying its files); otherwise the last list stands.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agents/pending_restarts.h"
#include "base/json.h"
#include "platform/file_watcher.h"
#include "supervision/handoff.h"

namespace korvane {

struct PollContext {
  HandoffContext handoff;  // also carries the clock and the agent lister
  std::shared_ptr<PendingRestarts> pending;
  // Starts the restart of a due session on a thread of its own.
  std::function<void(const std::string& session_id, const json& entry)> start_restart;
  std::function<void(const json& agents)> tray_rebuild;
  // The main window is shown, or a float, grid or view window is open.
  std::function<bool()> window_on_screen;
  std::function<bool()> preview;
  // Whether what `claude agents` reports may have changed since the last call;
  // none: always.
  std::function<bool()> agents_may_have_changed;
  // How many changes of those files were seen so far; none while they are not
  // watched. Lets the poll share a list with readers that need no fresher one.
  std::function<std::optional<std::uint64_t>()> agent_file_changes;
};

// The list the agents poll read last while Claude Code's agent files have not
// changed since and it is under a minute old: discovery takes it instead of
// running claude again. None when there is no such list.
std::optional<json> settled_agents();
// settled_agents(), else a reading of claude's list (list_cli_agents).
std::optional<json> settled_or_listed_agents();

// Watches the Claude folder's files that `claude agents` reads: sessions/ (one file
// per running claude), jobs/ (the background sessions' state) and daemon/. A folder
// made later is watched once it appears.
class AgentFilesWatch {
 public:
  AgentFilesWatch(platform::FileWatcher& watcher, std::filesystem::path claude_dir);
  // True when anything changed since the last call; also at first, and always
  // while the Claude folder itself cannot be watched.
  bool take_change();
  // The changes seen so far; none while the Claude folder is not watched.
  std::optional<std::uint64_t> changes();

 private:
  void note_change();
  void arm();
  platform::FileWatcher& watcher_;
  std::filesystem::path dir_;
  std::atomic<bool> changed_{true};
  std::atomic<std::uint64_t> changes_{0};
  std::atomic<bool> rearm_{true};
  std::mutex mu_;  // the watches, made and dropped on the poll's thread
  std::unique_ptr<platform::Watch> root_;
  std::vector<std::unique_ptr<platform::Watch>> parts_;
};

// Whether a pending restart may run: the agent's list entry and its session record
// (none when missing or unreadable).
bool restart_due(const json& agent, const std::optional<json>& record);

class AgentsPoll {
 public:
  // How long the last list stands at most when nothing said it changed.
  static constexpr std::chrono::seconds kFallback{60};
  explicit AgentsPoll(PollContext ctx) : ctx_(std::move(ctx)) {}
  // One pass; answers the pause before the next one.
  std::chrono::seconds run_pass();
  // Passes for ever, sleeping on the context's clock between them.
  [[noreturn]] void run();

 private:
  std::optional<json> read_agents();
  void advance_handoffs(const json& agents);
  bool work_waits();
  std::chrono::seconds period();
  PollContext ctx_;
  std::optional<json> previous_;
  std::optional<std::chrono::steady_clock::time_point> read_at_;
  bool read_failed_ = false;  // the last reading gave no list: the next pass asks again
};

}  // namespace korvane
