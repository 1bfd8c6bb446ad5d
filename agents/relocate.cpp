#include "agents/relocate.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

#include "agents/agent_list.h"
#include "agents/claude_runs.h"
#include "agents/host.h"
#include "agents/jobs.h"
#include "agents/lifecycle.h"
#include "agents/worktrees.h"
#include "app/session_files.h"
#include "base/ids.h"
#include "base/os_error.h"
#include "base/text.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// The start flags of jobs removed by a relocation whose new job has not started
// yet, by the session to resume; a retry after a failed start uses them.
struct SavedRespawnFlags {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> flags;
};

SavedRespawnFlags& saved_respawn_flags() {
  static SavedRespawnFlags saved;
  return saved;
}

std::string fs_error(const std::error_code& ec) { return os_error_text(ec.value()); }

// The worktree of its own that a session works in, by what Claude Code records:
// the job's "worktreePath" (not every job has one: a job resumed inside the
// worktree records that folder as its working folder and no worktree), else the
// folder its transcript names when git shows it is a worktree kept for a session.
// Start flags with "-w" alone do not count: their worktree may be gone.
std::optional<std::string> own_worktree(const std::optional<json>& state, const fs::path& transcript,
                                        const std::string& from) {
  if (state && state->is_object()) {
    const auto path = state->find("worktreePath");
    if (path != state->end() && path->is_string() && !path->get_ref<const std::string&>().empty()) {
      return path->get<std::string>();
    }
  }
  const std::string folder = transcript_cwd(transcript).value_or(from);
  if (const auto worktree = session_worktree(folder)) return lossy_utf8(worktree->string());
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> respawn_flags(const json& state) {
  if (!state.is_object()) return std::nullopt;
  const auto flags = state.find("respawnFlags");
  if (flags == state.end() || !flags->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& flag : *flags) {
    if (flag.is_string()) out.push_back(flag.get<std::string>());
  }
  return out;
}

std::vector<std::string> without_worktree_flags(const std::vector<std::string>& flags) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const std::string& flag = flags[i];
    if (flag == "-w" || flag == "--worktree") {
      if (i + 1 < flags.size() && !flags[i + 1].starts_with("-")) ++i;
      continue;
    }
    if (flag.starts_with("--worktree=")) continue;
    kept.push_back(flag);
  }
  return kept;
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return {};
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(fs_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    const auto type = entry.symlink_status(type_ec).type();
    if (type_ec) continue;
    const fs::path to = target / entry.path().filename();
    if (type == fs::file_type::directory) {
      if (auto copied = copy_dir_recursive(entry.path(), to); !copied) return copied;
    } else if (type == fs::file_type::symlink) {
      // A link is copied as a link: copying what it points at could carry any file
      // of the machine into the new project.
      if (fs::exists(fs::symlink_status(to, ec))) continue;
      fs::copy_symlink(entry.path(), to, ec);
      if (ec) return std::unexpected(fs_error(ec));
    } else if (type == fs::file_type::regular) {
      if (fs::exists(to, ec)) continue;
      fs::copy_file(entry.path(), to, fs::copy_options::none, ec);
      if (ec) return std::unexpected(fs_error(ec));
    }
  }
  return {};
}

CommandResult agent_resume_elsewhere(App& app, const std::string& session_id, const std::string& name,
                                     const std::string& from, const std::string& to) {
  std::error_code ec;
  const fs::path target = fs::canonical(to, ec);
  if (ec) return std::unexpected(fmt::format("The folder {} does not exist.", to));

  const auto running = list_cli_agents();
  if (!running) return std::unexpected(std::string(kNoAgentList));
  if (chain_has_job(*running, session_id) && job_running(*running, session_id)) {
    return std::unexpected(std::string("Close the session first."));
  }

  std::optional<BackgroundJob> job;
  if (const auto all = claude_agents()) job = find_background_job(*all, session_chain(session_id));
  const std::string resume = job ? job->session_id : session_id;

  const fs::path claude = host_claude_dir();
  const auto transcript = find_transcript(resume, from, claude);
  if (!transcript) {
    return std::unexpected(std::string("This session has no conversation to continue yet."));
  }
  if (const auto worktree = own_worktree(job ? job_state(job->id) : std::nullopt, *transcript, from)) {
    return std::unexpected(fmt::format(
        "It works in a worktree of its own ({}), which belongs to this session: moving it would remove the "
        "worktree. Nothing was changed. Merge or push that work and start a new session in the other folder, "
        "or use Resume in Korvane.",
        *worktree));
  }

  const fs::path projects = claude / "projects";
  if (auto copied = copy_dir_recursive(projects / project_folder_name(from) / "memory",
                                       projects / project_folder_name(lossy_utf8(target.string())) / "memory");
      !copied) {
    return std::unexpected(fmt::format("Could not copy its memory: {}", copied.error()));
  }

  SavedRespawnFlags& saved = saved_respawn_flags();
  std::lock_guard lock(saved.mutex);
  if (job) {
    const auto state = job_state(job->id);
    saved.flags[resume] =
        state ? respawn_flags(*state).value_or(std::vector<std::string>{}) : std::vector<std::string>{};
    ProcessSpec rm = claude_command();
    rm.args = {"rm", job->id};
    if (auto removed = run_claude(std::move(rm), 30); !removed) return std::unexpected(removed.error());
  }
  std::vector<std::string> flags;
  if (const auto it = saved.flags.find(resume); it != saved.flags.end()) flags = it->second;
  flags = without_worktree_flags(flags);
  const std::string trimmed_name = trim(name);
  const bool named =
      std::any_of(flags.begin(), flags.end(), [](const std::string& f) { return f == "-n" || f == "--name"; });
  if (!named && !trimmed_name.empty()) flags.insert(flags.end(), {"-n", trimmed_name});

  ProcessSpec relaunch = claude_command();
  relaunch.cwd = target;
  relaunch.args = {"--bg", "--resume", resume};
  relaunch.args.insert(relaunch.args.end(), flags.begin(), flags.end());
  const auto started = run_claude(std::move(relaunch), 30);
  if (!started) return std::unexpected(started.error());
  saved.flags.erase(resume);

  const auto job_id = parse_backgrounded_id(*started);
  if (!job_id) return std::unexpected(std::string("claude did not say which session it started."));
  auto session = wait_for_job(*job_id, *app.clock);
  if (!session) return std::unexpected(session.error());
  return *session;
}

}  // namespace korvane
