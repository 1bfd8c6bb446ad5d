/*
 * Brings a conversation back by running claude and then watching the agent list until the session
 * shows up. respawn_session picks one of three ways: respawn the listed job, resume the
 * transcript, or start afresh when there is none. The id it returns may differ from the one asked
 * for; resume_agent then calls retire_session for the old id and moves its queue to the new one.
 * Listings and the clock come from RespawnDeps, and a listing that fails is kept apart from an
 * empty one.
 */
#include "supervision/respawn.h"

#include <filesystem>

#include "agents/agent_list.h"
#include "agents/claude_runs.h"
#include "agents/host.h"
#include "agents/jobs.h"
#include "app/session_files.h"
#include "base/ids.h"
#include "base/text.h"
#include "supervision/queue_move.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<std::string, std::string>;
// Limits only the wait for the session to appear, counted on the clock from RespawnDeps after the
// claude command has returned.
constexpr auto kWait = std::chrono::seconds(30);

std::optional<json> listed(const RespawnDeps& deps) {
  return deps.list_agents ? deps.list_agents() : list_cli_agents();
}
std::optional<json> listed_all(const RespawnDeps& deps) {
  return deps.list_all_agents ? deps.list_all_agents() : claude_agents();
}

// Anything but an array, and entries that are not objects, count as not listing the session.
bool lists_session(const json& list, const std::string& session_id) {
  if (!list.is_array()) return false;
  for (const json& entry : list) {
    if (entry.is_object() && entry.contains("sessionId") && entry["sessionId"] == session_id) return true;
  }
  return false;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// shared-folder/<sub>/<id>.json for an id that is safe as a file name.
void remove_shared_file(const char* sub, const std::string& id) {
  if (is_valid_session_id(id)) remove_quietly(host_korvane_dir() / sub / (id + ".json"));
}

}  // namespace

// The error is a sentence for the user. The steps go from the cheapest to repeat to the most
// costly: a job still listed is respawned, else an ended job or the transcript is resumed, and
// only without a transcript does a new conversation begin.
Outcome respawn_session(const std::string& session_id, const std::string& name, const std::string& cwd,
                        const RespawnDeps& deps) {
  if (!is_valid_session_id(session_id)) return std::unexpected(std::string("bad session id"));
  const Clock& clock = *deps.clock;
  const auto list = listed(deps);
  // An unknown list must stop here: read as empty, it could lead to a second copy of a session
  // that is running.
  if (!list) return std::unexpected(std::string("could not ask claude which sessions are running"));
  const std::string trimmed_name = trim(name);

  if (chain_has_job(*list, session_id)) {
    if (job_running(*list, session_id)) return std::unexpected(std::string("That session is still running."));
    const auto job = find_background_job(*list, session_chain(session_id));
    if (!job) return std::unexpected(std::string("That session is listed but its job was not found."));
    ProcessSpec respawn = claude_command();
    respawn.args = {"respawn", job->id};
    respawn.cwd = job_folder(job->id).value_or(cwd);
    if (auto run = run_claude(std::move(respawn), 30); !run) return std::unexpected(run.error());
    const auto start = clock.monotonic();
    // A listing that fails in this loop counts as not started yet and is asked again a second
    // later, until the time is up.
    while (true) {
      if (clock.monotonic() - start >= kWait) {
        return std::unexpected(std::string("claude respawned the session, but it did not start within 30 s."));
      }
      // The job may belong to another session of the chain, so its own id is returned, which can
      // differ from session_id.
      if (auto now = listed(deps); now && job_running(*now, session_id)) return job->session_id;
      clock.sleep_for(std::chrono::seconds(1));
    }
  }

  // A failed listing is no error here: without a previous job, session_id itself is resumed.
  const auto all = listed_all(deps);
  const auto previous = all ? find_background_job(*all, session_chain(session_id)) : std::nullopt;
  const std::string resume = previous ? previous->session_id : session_id;
  const auto wait = [&](const std::string& job_id) {
    return wait_for_job(job_id, clock, [&] { return listed(deps); });
  };

  ProcessSpec run = claude_command();
  run.cwd = cwd;
  if (!is_valid_session_id(resume) || !find_transcript(resume, cwd, host_claude_dir())) {
    run.args = {"--bg"};
    if (!trimmed_name.empty()) run.args.insert(run.args.end(), {"-n", trimmed_name});
    auto out = run_claude(std::move(run), 30);
    if (!out) return std::unexpected(out.error());
    // A fresh conversation gets an id nobody knows beforehand, so the job id claude prints is the
    // only way to find it.
    const auto job_id = parse_backgrounded_id(*out);
    if (!job_id) return std::unexpected(std::string("claude started a new session but did not say which."));
    return wait(*job_id);
  }

  run.args = {"--bg", "--resume", resume};
  if (!previous && !trimmed_name.empty()) run.args.insert(run.args.end(), {"-n", trimmed_name});
  // Waking a job of Claude Code's, as respawning one: it passes the gateway this
  // environment sets only from the folder the job records (a worktree agent's is
  // its repository), and from elsewhere the session dies with "No LLM gateway".
  if (previous) run.cwd = job_folder(previous->id).value_or(cwd);
  auto out = run_claude(std::move(run), 30);
  if (!out) return std::unexpected(out.error());
  const auto job_id = parse_backgrounded_id(*out);
  // Waits by job id only when claude names a job that is truly new. For session 0123abcd-ef45-… a
  // printed 0123abcd is a prefix of the session id, so the loop below looks for the session
  // itself; it also serves when no id was printed.
  if (job_id && !session_id.starts_with(*job_id) && !resume.starts_with(*job_id) &&
      (!previous || previous->id != *job_id)) {
    return wait(*job_id);
  }
  const auto start = clock.monotonic();
  while (true) {
    if (clock.monotonic() - start >= kWait) {
      return std::unexpected(std::string(
          "claude accepted the resume, but the session did not start within 30 s. Check `claude agents`, then "
          "retry or cancel."));
    }
    if (auto now = listed(deps)) {
      if (lists_session(*now, session_id)) return session_id;
      if (previous) {
        // The woken job may be listed under either id, and counts only if it is the same job as
        // before.
        const auto job = find_background_job(*now, {session_id, previous->session_id});
        if (job && job->id == previous->id) return job->session_id;
      }
    }
    clock.sleep_for(std::chrono::seconds(1));
  }
}

void retire_session(const std::string& session_id, const std::string& cwd, const RespawnDeps& deps) {
  if (!is_valid_session_id(session_id)) return;
  // Taken before anything is deleted, because the chain is read from the records removed at the
  // end.
  const auto chain = session_chain(session_id);
  const auto list = listed(deps);
  // A list that cannot be had counts as live, so the job and the records are kept in doubt.
  const bool live = !list || find_background_job(*list, chain).has_value();
  remove_shared_file("requests", session_id);
  if (live) return;
  if (cwd.find("/.claude/worktrees/") == std::string::npos) {
    if (const auto all = listed_all(deps)) {
      if (const auto job = find_background_job(*all, chain)) {
        ProcessSpec rm = claude_command();
        rm.args = {"rm", job->id};
        (void)run_claude(std::move(rm), 15);
      }
    }
  }
  // Chain ids come from the records' contents: each is checked before it names a file.
  for (const std::string& id : chain) {
    remove_shared_file("sessions", id);
    remove_shared_file("requests", id);
  }
}

Outcome resume_agent(const std::string& session_id, const std::string& name, const std::string& cwd,
                     const RespawnDeps& deps) {
  auto now_id = respawn_session(session_id, name, cwd, deps);
  if (!now_id) return now_id;
  // With an unchanged id the records and the queue are still in use, so both steps are left out. A
  // queue move that fails goes to stderr and does not change the result.
  if (*now_id != session_id) {
    retire_session(session_id, cwd, deps);
    move_queue_or_log(host_korvane_dir() / "queue", session_id, *now_id);
  }
  return now_id;
}

}  // namespace korvane
