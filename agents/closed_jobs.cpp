#include "agents/closed_jobs.h"

#include <map>
#include <mutex>

#include "agents/jobs.h"
#include "base/json_access.h"

namespace korvane {
namespace {

struct Closed {
  std::mutex mutex;
  std::map<std::string, std::optional<std::int64_t>> jobs;
};

Closed& closed() {
  static Closed* c = new Closed;  // read by threads that may outlive static destruction
  return *c;
}

std::optional<std::int64_t> pid_of(const json& entry) {
  const auto pid = entry.find("pid");
  if (pid == entry.end() || !pid->is_number_integer()) return std::nullopt;
  return pid->get<std::int64_t>();
}

// The job runs with a process other than the one closed: something woke it since.
bool runs_anew(const std::optional<json>& agents, const std::string& job_id, std::optional<std::int64_t> closed_pid) {
  if (!agents || !agents->is_array()) return false;
  for (const json& entry : *agents) {
    const auto* id = entry.is_object() ? string_member(entry, "id") : nullptr;
    if (!id || *id != job_id) continue;
    if (listed_as_ended(entry)) return false;
    const auto pid = pid_of(entry);
    return pid && pid != closed_pid;
  }
  return false;
}

}  // namespace

void note_closed_job(const std::string& job_id, std::optional<std::int64_t> pid) {
  Closed& c = closed();
  std::lock_guard lock(c.mutex);
  // A handful at a time in practice; a bound all the same.
  if (c.jobs.size() >= 1000) c.jobs.clear();
  c.jobs[job_id] = pid;
}

std::optional<std::string> closed_job_refusal(const std::vector<std::string>& argv,
                                              const std::function<std::optional<json>()>& list) {
  if (argv.size() < 3 || argv[0] != "claude" || argv[1] != "attach") return std::nullopt;
  const std::string& job_id = argv[2];
  Closed& c = closed();
  std::optional<std::int64_t> closed_pid;
  {
    std::lock_guard lock(c.mutex);
    const auto it = c.jobs.find(job_id);
    if (it == c.jobs.end()) return std::nullopt;
    closed_pid = it->second;
  }
  // Asked without the lock held: claude may take a moment to answer.
  if (!runs_anew(list(), job_id, closed_pid)) return std::string(kClosedJob);
  std::lock_guard lock(c.mutex);
  c.jobs.erase(job_id);
  return std::nullopt;
}

}  // namespace korvane
