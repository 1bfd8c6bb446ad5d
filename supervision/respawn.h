#pragma once
// Bringing a Claude Code conversation back as a background job of the application
// (respawning its job, resuming its transcript or starting afresh), cleaning up
// after the session it replaced, and the page command that does both.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"

namespace korvane {

using AgentLister = std::function<std::optional<json>()>;

struct RespawnDeps {
  const Clock* clock = &system_clock();
  AgentLister list_agents;      // default: list_cli_agents
  AgentLister list_all_agents;  // default: claude_agents (`--all`)
};

// The session id the conversation now runs under, or an error sentence. Blocks
// for up to about a minute.
std::expected<std::string, std::string> respawn_session(const std::string& session_id, const std::string& name,
                                                        const std::string& cwd, const RespawnDeps& deps = {});

// Deletes the session's request file; once its old job is no longer listed,
// removes that job (outside worktrees made by Claude Code) and the chain's
// records and request files. Never fails.
void retire_session(const std::string& session_id, const std::string& cwd, const RespawnDeps& deps = {});

// The page command `resume_agent`: respawns, and when the id changed retires the
// old session and moves its queue to the new one.
std::expected<std::string, std::string> resume_agent(const std::string& session_id, const std::string& name,
                                                     const std::string& cwd, const RespawnDeps& deps = {});

}  // namespace korvane
