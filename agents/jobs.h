#pragma once
// Background jobs: a job keeps its short id for life while the Claude Code session
// it runs changes on every respawn. These rules connect the application's session
// ids to jobs: the chain of sessions a session replaced (from the plugin's
// "supersededBy" marks), the matching of a chain to its job in an agent list,
// whether it runs, and the job id a `claude --bg` run prints.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace korvane {

struct BackgroundJob {
  std::string id;
  std::string session_id;
  std::optional<std::string> name;
  friend bool operator==(const BackgroundJob&, const BackgroundJob&) = default;
};

// {sessionId, supersededBy} of every readable record of <claude dir>/korvane/sessions,
// in listing order.
std::vector<std::pair<std::string, std::string>> supersession_links();

// The session followed by the sessions it replaced, newest first; never empty, no
// id twice.
std::vector<std::string> session_chain(const std::string& session_id);
std::vector<std::string> session_chain_from(const std::string& session_id,
                                            const std::vector<std::pair<std::string, std::string>>& links);

// The job of one agent-list entry; none for a non-object or an entry without a
// "sessionId" string.
std::optional<BackgroundJob> job_from_entry(const json& entry);

// A list is anything; only an array's object elements count.
std::optional<BackgroundJob> find_background_job(const json& list, const std::vector<std::string>& chain);
bool chain_has_job(const json& list, const std::string& session_id);
bool job_running(const json& list, const std::string& session_id);
// An entry Claude Code lists for a job whose process has ended: it keeps a job
// just stopped (or that failed) in its running list a while, as "stopped"/"failed".
bool listed_as_ended(const json& entry);

// <claude dir>/jobs/<job id>/state.json as Claude Code wrote it; none for an id
// that is not a plain name or a file that cannot be read.
std::optional<json> job_state(const std::string& job_id);
// The folder the job records as its own ("cwd" of its state), when it is a folder.
// Claude Code passes a gateway's variables (ANTHROPIC_BASE_URL) to a respawned job
// only from a run in that folder: a respawn from elsewhere ends it with "No LLM
// gateway".
std::optional<std::string> job_folder(const std::string& job_id);

// The job id of the "backgrounded · <id> · …" line of `claude --bg` output.
std::optional<std::string> parse_backgrounded_id(std::string_view output);

// Waits up to 30 s, looking about once a second, for the job to show up in the
// agent list; answers its session id or
// "claude started it as <id>, but that session did not show up within 30 s.".
std::expected<std::string, std::string> wait_for_job(const std::string& job_id, const Clock& clock = system_clock(),
                                                     const std::function<std::optional<json>()>& list_agents = {});

}  // namespace korvane
