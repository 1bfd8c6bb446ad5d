#include "agents/restart_marks.h"

#include <filesystem>

#include "agents/agent_list.h"
#include "app/events.h"

namespace korvane {
namespace {

void emit_restarts(App& app, const PendingRestarts& pending) {
  app.platform.events->emit(events::kRestarts, json(pending.copy()));
}

// The agent of the session in a `claude agents --json` list.
const json* find_agent(const json& list, const std::string& session_id) {
  if (!list.is_array()) return nullptr;
  for (const auto& agent : list) {
    if (!agent.is_object()) continue;
    auto id = agent.find("sessionId");
    if (id != agent.end() && id->is_string() && id->get<std::string>() == session_id) return &agent;
  }
  return nullptr;
}

}  // namespace

PendingRestarts* pending_of(App& app) { return app.states.get<PendingRestarts>().get(); }

std::expected<void, std::string> agent_restart(App& app, PendingRestarts& pending, const std::string& session_id,
                                               const AgentLister& list_agents) {
  if (auto list = list_agents()) {
    if (const json* agent = find_agent(*list, session_id)) {
      auto cwd = agent->find("cwd");
      if (cwd != agent->end() && cwd->is_string()) {
        const std::string folder = cwd->get<std::string>();
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
          return std::unexpected("It can't restart: its folder " + folder +
                                 " no longer exists there. It keeps running on its current version; moving the "
                                 "folder back would let it restart.");
        }
      }
    }
  }
  pending.add(session_id);
  emit_restarts(app, pending);
  return {};
}

void agent_restart_cancel(App& app, PendingRestarts& pending, const std::string& session_id) {
  pending.remove(session_id);
  emit_restarts(app, pending);
}
}  // namespace korvane
