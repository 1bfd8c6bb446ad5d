#pragma once
// Ending Claude Code agents and forgetting ended ones: close (a request to the
// plugin for an interactive session, `claude stop` for a background job), force
// quit (SIGTERM, then SIGKILL after 5 s) and remove (the job and the session's
// files in the shared folder). Also the request file the plugin acts on.
#include <optional>
#include <string>

#include "app/app.h"
#include "base/invocation.h"
#include "base/json.h"

namespace korvane {

// The running-agent list's entry for a session. `list_read` is false when the
// list could not be had (or is not an array).
struct LiveAgentLookup {
  bool list_read = false;
  std::optional<json> agent;
};
LiveAgentLookup look_up_live_agent(const std::string& session_id);
std::optional<json> find_live_agent(const std::string& session_id);

// Writes <claude dir>/korvane/requests/<id>.json as {"action":…,"at":ms}, compact,
// in place, creating the folder. The error is the system's text.
std::expected<void, std::string> write_agent_request(const std::string& session_id, const std::string& action,
                                                     std::uint64_t at_ms);

// "requested" or "stopped".
CommandResult agent_close(App& app, const std::string& session_id);
// "terminated" or "killed".
CommandResult agent_force_quit(App& app, const std::string& session_id);
// The paths of the deleted files.
CommandResult agent_remove(App& app, const std::string& session_id);
// What Claude Code last said of the session's background job when its process has
// ended other than by a stop ("No LLM gateway: session stopped. …"): the "detail"
// of the job's state, at most 2000 characters; null when the job runs, was
// stopped, or is not known.
CommandResult agent_last_words(const std::string& session_id);

// Said when the running-agent list cannot be had and going on could do harm.
inline constexpr const char* kNoAgentList = "could not ask claude which sessions are running";

}  // namespace korvane
