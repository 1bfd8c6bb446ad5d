#pragma once
// The background jobs Korvane closed. `claude attach` of a stopped job wakes it
// from the terminal's folder, and Claude Code then withholds the gateway the
// user's shell sets (the job dies "No LLM gateway"): a closed job's terminal is
// not opened until the job runs again with another process (a resume).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace korvane {

// Marks `job_id` closed; `pid` is the process it ran as (none when unknown).
void note_closed_job(const std::string& job_id, std::optional<std::int64_t> pid);

// Why `argv` may not run now: it attaches to a job Korvane closed that the
// running-agent list (`list`, asked only then) does not show running with another
// process. A job shown so is no longer closed.
std::optional<std::string> closed_job_refusal(const std::vector<std::string>& argv,
                                              const std::function<std::optional<json>()>& list);

// The refusal's text.
inline constexpr const char* kClosedJob = "This agent is closed. Resume it to open its terminal.";

}  // namespace korvane
