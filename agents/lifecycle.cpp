#include "agents/lifecycle.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "agents/agent_list.h"
#include "agents/claude_runs.h"
#include "agents/closed_jobs.h"
#include "agents/host.h"
#include "agents/jobs.h"
#include "agents/pty.h"
#include "agents/pty_process.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/json_access.h"
#include "base/os_error.h"
#include "base/text.h"

namespace korvane {
namespace {

constexpr const char* kNotRunning = "That session is not running.";
constexpr const char* kCloseFirst = "Close the session before removing it.";
constexpr const char* kNoPid = "claude did not report its pid";

std::expected<void, std::string> write_in_place(const std::filesystem::path& path, std::string_view text) {
  // Never through a link planted in the shared folder.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(last_os_error());
  if (!write_all(fd.get(), text)) return std::unexpected(last_os_error());
  if (::close(fd.release()) != 0) return std::unexpected(last_os_error());
  return {};
}

// The job id of a list entry: its "id", else the first 8 characters of the session.
std::string job_id_of(const json& agent, const std::string& session_id) {
  const auto id = agent.find("id");
  if (id != agent.end() && id->is_string()) return id->get<std::string>();
  return take_chars(session_id, 8);
}

// A process handle that cannot come to name another process once the agent's has
// ended and its number was given out again.
class ProcessHandle {
 public:
  explicit ProcessHandle(pid_t pid) : pid_(pid) {
    fd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!fd_) open_error_ = errno;
  }
  // The process has already gone.
  bool gone() const { return !fd_ && open_error_ == ESRCH; }
  // 0, or the error number; a process that has gone is no error.
  int signal(int sig) const {
    const long r = fd_ ? ::syscall(SYS_pidfd_send_signal, fd_.get(), sig, nullptr, 0) : ::kill(pid_, sig);
    if (r == 0 || errno == ESRCH) return 0;
    return errno;
  }

 private:
  pid_t pid_;
  UniqueFd fd_;
  int open_error_ = 0;
};

std::optional<std::int64_t> listed_pid(const json& agent) {
  const auto pid = agent.find("pid");
  if (pid == agent.end() || !pid->is_number_integer()) return std::nullopt;
  if (pid->is_number_unsigned()) {
    const auto value = pid->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  return pid->get<std::int64_t>();
}

}  // namespace

LiveAgentLookup look_up_live_agent(const std::string& session_id) {
  LiveAgentLookup lookup;
  const auto list = list_cli_agents();
  if (!list || !list->is_array()) return lookup;
  lookup.list_read = true;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("sessionId");
    if (id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == session_id) {
      lookup.agent = entry;
      break;
    }
  }
  return lookup;
}

std::optional<json> find_live_agent(const std::string& session_id) { return look_up_live_agent(session_id).agent; }

std::expected<void, std::string> write_agent_request(const std::string& session_id, const std::string& action,
                                                     std::uint64_t at_ms) {
  if (auto valid = check_session_id(session_id); !valid) return std::unexpected(valid.error());
  const auto folder = host_korvane_dir() / "requests";
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());
  ordered_json request = ordered_json::object();
  request["action"] = action;
  request["at"] = at_ms;
  return write_in_place(folder / (session_id + ".json"), dump_compact(request));
}

CommandResult agent_close(App& app, const std::string& session_id) {
  const auto agent = find_live_agent(session_id);
  if (!agent) return std::unexpected(std::string(kNotRunning));
  const auto kind = agent->find("kind");
  if (kind != agent->end() && kind->is_string() && *kind == "interactive") {
    if (auto written = write_agent_request(session_id, "exit", app.clock->wall_ms()); !written) {
      return std::unexpected(written.error());
    }
    return "requested";
  }
  // Marked first: the terminal's view may try to attach again while the job stops.
  const std::string job_id = job_id_of(*agent, session_id);
  note_closed_job(job_id, listed_pid(*agent));
  kill_pty(app, session_id);
  ProcessSpec stop = claude_command();
  stop.args = {"stop", job_id};
  if (auto stopped = run_checked(std::move(stop)); !stopped) return std::unexpected(stopped.error());
  return "stopped";
}

CommandResult agent_force_quit(App& app, const std::string& session_id) {
  const auto agent = find_live_agent(session_id);
  if (!agent) return std::unexpected(std::string(kNotRunning));
  const auto pid = listed_pid(*agent);
  // 0, 1 and negative numbers would signal whole groups or init, never one agent.
  if (!pid || *pid <= 1 || *pid > INT32_MAX || *pid == ::getpid()) return std::unexpected(std::string(kNoPid));
  // Pinned now, so a number given out again meanwhile is never signalled.
  const ProcessHandle process(static_cast<pid_t>(*pid));
  kill_pty(app, session_id);
  if (process.gone()) return "terminated";
  if (int err = process.signal(SIGTERM)) return std::unexpected(os_error_text(err));

  const Clock& clock = *app.clock;
  const auto start = clock.monotonic();
  while (true) {
    if (clock.monotonic() - start >= std::chrono::seconds(5)) {
      if (int err = process.signal(SIGKILL)) return std::unexpected(os_error_text(err));
      return "killed";
    }
    clock.sleep_for(std::chrono::milliseconds(500));
    const auto lookup = look_up_live_agent(session_id);
    if (!lookup.list_read) return std::unexpected(std::string(kNoAgentList));
    if (!lookup.agent || listed_pid(*lookup.agent) != pid) return "terminated";
  }
}

CommandResult agent_last_words(const std::string& session_id) {
  if (auto valid = check_session_id(session_id); !valid) return std::unexpected(valid.error());
  const auto all = claude_agents();
  if (!all || !all->is_array()) return nullptr;
  const auto job = find_background_job(*all, session_chain(session_id));
  if (!job) return nullptr;
  for (const auto& entry : *all) {
    if (!entry.is_object() || job_from_entry(entry) != job) continue;
    if (listed_pid(entry)) return nullptr;
    const auto* state = string_member(entry, "state");
    if (state && *state == "stopped") return nullptr;
  }
  const auto recorded = job_state(job->id);
  const auto* detail = recorded && recorded->is_object() ? string_member(*recorded, "detail") : nullptr;
  if (!detail || trim(*detail).empty() || trim(*detail) == "stopped") return nullptr;
  return clip_text(trim(*detail), 2000);
}

CommandResult agent_remove(App& app, const std::string& session_id) {
  if (auto valid = check_session_id(session_id); !valid) return std::unexpected(valid.error());
  const auto lookup = look_up_live_agent(session_id);
  if (!lookup.list_read) return std::unexpected(std::string(kNoAgentList));
  if (lookup.agent) return std::unexpected(std::string(kCloseFirst));
  const auto running = list_cli_agents();
  if (!running || !running->is_array()) return std::unexpected(std::string(kNoAgentList));
  if (chain_has_job(*running, session_id)) return std::unexpected(std::string(kCloseFirst));

  kill_pty(app, session_id);
  const auto chain = session_chain(session_id);
  std::string job_id = take_chars(session_id, 8);
  if (const auto all = claude_agents()) {
    if (auto job = find_background_job(*all, chain)) job_id = job->id;
  }
  ProcessSpec rm = claude_command();
  rm.args = {"rm", job_id};
  (void)run_checked(std::move(rm));

  const auto shared = host_korvane_dir();
  json removed = json::array();
  for (const auto& id : chain) {
    // Ids of the chain come from record files: only plain names become paths.
    if (!is_valid_session_id(id)) continue;
    for (const char* folder : {"sessions", "requests"}) {
      const auto path = shared / folder / (id + ".json");
      if (::unlink(path.c_str()) == 0) removed.push_back(lossy_utf8(path.string()));
    }
  }
  return removed;
}

}  // namespace korvane
