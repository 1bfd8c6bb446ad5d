#pragma once
// Marks of agents the user asked to restart. The commands only mark: the agents
// poll restarts each marked agent once it is idle, so no working turn is cut off.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "agents/pending_restarts.h"
#include "app/app.h"
#include "base/json.h"

namespace korvane {

// Gives the running agents (`claude agents --json`), or none when unreadable.
using AgentLister = std::function<std::optional<json>()>;

// Marks the session; refuses an agent whose folder no longer exists. Emits
// korvane://restarts with the pending ids.
std::expected<void, std::string> agent_restart(App& app, PendingRestarts& pending, const std::string& session_id,
                                               const AgentLister& list_agents);
void agent_restart_cancel(App& app, PendingRestarts& pending, const std::string& session_id);

// The application's pending restarts, or null before start-up made them.
PendingRestarts* pending_of(App& app);

}  // namespace korvane
