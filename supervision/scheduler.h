#pragma once
// The scheduler: every fifteen seconds, brings back ended sessions whose queue
// holds a prompt that came due, so the plugin in the new process can send it.
// It never sends prompts itself and never touches sessions that are working,
// live, paused or being handed over.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "platform/events.h"
#include "supervision/handoff.h"
#include "supervision/respawn.h"

namespace korvane {

struct SchedulerContext {
  std::filesystem::path korvane_dir;  // the shared folder
  std::shared_ptr<Handoffs> handoffs;
  platform::Emitter* events = nullptr;
  RespawnDeps respawn;  // clock and agent listers
  // Defaults: respawn_session, retire_session, queue_move of the shared folder.
  std::function<std::expected<std::string, std::string>(const std::string&, const std::string&, const std::string&)>
      respawn_session;
  std::function<void(const std::string&, const std::string&)> retire_session;
  std::function<void(const std::string& from, const std::string& to)> queue_move;
};

// The sessions whose queue has a due item, in listing order, skipping paused
// queues, busy or running sessions, and ids that could not safely name a file.
std::vector<std::string> scheduler_candidates(const SchedulerContext& ctx, const json& agents, std::int64_t now_ms);

class Scheduler {
 public:
  static constexpr std::chrono::seconds kPeriod{15};
  static constexpr std::chrono::seconds kRetryAfter{600};
  explicit Scheduler(SchedulerContext ctx);
  // One pass (without the sleep before it).
  void run_pass();
  // Sleeps 15 s, then passes, for ever.
  [[noreturn]] void run();

 private:
  void resume(const std::string& session_id);
  SchedulerContext ctx_;
  std::map<std::string, std::chrono::steady_clock::time_point> attempts_;
};

}  // namespace korvane
