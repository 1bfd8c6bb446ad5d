#pragma once
// The agents poll: reads the running agents, starts the restarts the user asked
// for once their agents are quiet, advances the hand-offs of sessions running
// elsewhere by their request files, rebuilds the tray and tells the page whether
// the list changed. Its period adapts: 2 s while something waits, 4 s while a
// window is on screen, 10 s otherwise.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agents/pending_restarts.h"
#include "base/json.h"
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
};

// Whether a pending restart may run: the agent's list entry and its session record
// (none when missing or unreadable).
bool restart_due(const json& agent, const std::optional<json>& record);

class AgentsPoll {
 public:
  explicit AgentsPoll(PollContext ctx) : ctx_(std::move(ctx)) {}
  // One pass; answers the pause before the next one.
  std::chrono::seconds run_pass();
  // Passes for ever, sleeping on the context's clock between them.
  [[noreturn]] void run();

 private:
  void advance_handoffs(const json& agents);
  std::chrono::seconds period();
  PollContext ctx_;
  std::optional<json> previous_;
};

}  // namespace korvane
