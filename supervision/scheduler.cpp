/*
 * Wakes sessions whose queued prompts have come due while nothing is running for them. run loops
 * over run_pass, which takes one agent list, lets scheduler_candidates pick the ids from the queue
 * folder and hands each to resume. resume limits how often an id is tried, leaves sessions in a
 * handoff alone, respawns the session and, when the id changed, retires the old one and moves its
 * queue. Progress and errors go out as events.
 */
#include "supervision/scheduler.h"

#include <fstream>
#include <iterator>

#include "agents/agent_list.h"
#include "agents/claude_runs.h"
#include "agents/jobs.h"
#include "app/events.h"
#include "app/session_files.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/json_access.h"
#include "base/text.h"
#include "supervision/agents_poll.h"
#include "supervision/due_rules.h"
#include "supervision/queue_move.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// A record updated less than 90 seconds ago marks its session as busy. With now at 1,000,000 an
// updatedAt of 910,001 is busy and 910,000 is not; a time in the future counts as busy too.
constexpr std::int64_t kBusyForMs = 90'000;

// An item without text, or with only white space, is never a reason to wake a session, whatever
// its due time.
bool item_qualifies(const json& item, const json& sent, std::int64_t now) {
  if (is_true(item, "paused")) return false;
  const json text = item.is_object() ? item.value("text", json()) : json();
  if (!text.is_string() || trim(text.get_ref<const std::string&>()).empty()) return false;
  return due_now(item, sent, now);
}

// The record as one JSON value with nothing but white space after it.
std::optional<json> read_record(const fs::path& path) {
  const auto text = read_regular_file(path);
  if (!text) return std::nullopt;
  auto value = parse_strict(lossy_utf8(*text));
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

// Reads files only and starts nothing. An id is returned when its queue is readable and not
// paused, has at least one due item, and its session is neither busy nor running in the given
// list.
std::vector<std::string> scheduler_candidates(const SchedulerContext& ctx, const json& agents, std::int64_t now) {
  std::vector<std::string> out;
  const fs::path queue = ctx.korvane_dir / "queue";
  std::error_code ec;
  // The error code keeps a missing or failing folder from throwing; the ids found up to then are
  // returned.
  for (fs::directory_iterator it(queue, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = lossy_utf8(it->path().filename().string());
    if (name.size() < 5 || !name.ends_with(".json")) continue;
    // A sent log such as s1.sent.json passes the test for .json as well and has to be left out
    // separately.
    if (name.size() >= 10 && name.ends_with(".sent.json")) continue;
    const std::string id = name.substr(0, name.size() - 5);
    // The id names the session's record and future files: an empty or unsafe one is skipped.
    if (id.starts_with(".") || !is_valid_session_id(id)) continue;
    const auto file = read_json_file(it->path());
    if (!file) continue;
    bool busy = false;
    if (auto record = read_json_file(ctx.korvane_dir / "sessions" / name); record && record->is_object()) {
      if (auto at = record->find("updatedAt"); at != record->end() && at->is_number()) {
        busy = now - static_cast<std::int64_t>(at->get<double>()) < kBusyForMs;
      }
    }
    const json sent(read_sent_log(queue, id));
    if (is_true(*file, "paused")) continue;
    const json items = file->is_object() ? file->value("items", json()) : json();
    if (!items.is_array() || items.empty()) continue;
    bool due = false;
    for (const json& item : items) {
      if (item_qualifies(item, sent, now)) {
        due = true;
        break;
      }
    }
    if (!due || busy || job_running(agents, id)) continue;
    out.push_back(id);
  }
  return out;
}

Scheduler::Scheduler(SchedulerContext ctx) : ctx_(std::move(ctx)) {
  // Only functions the caller left empty are filled in. The defaults capture copies and not this
  // object, so they do not depend on where it lives.
  if (!ctx_.respawn_session) {
    ctx_.respawn_session = [deps = ctx_.respawn](const std::string& s, const std::string& n, const std::string& c) {
      return respawn_session(s, n, c, deps);
    };
  }
  if (!ctx_.retire_session) {
    ctx_.retire_session = [deps = ctx_.respawn](const std::string& s, const std::string& c) {
      retire_session(s, c, deps);
    };
  }
  if (!ctx_.queue_move) {
    ctx_.queue_move = [dir = ctx_.korvane_dir / "queue"](const std::string& from, const std::string& to) {
      move_queue_or_log(dir, from, to);
    };
  }
}

void Scheduler::run_pass() {
  // The poll's list while nothing it reports changed: claude costs a second a run.
  const auto agents = ctx_.respawn.list_agents ? ctx_.respawn.list_agents() : settled_or_listed_agents();
  // Without a list nobody can tell which sessions run, so the whole pass is dropped until the next
  // period.
  if (!agents) return;
  const auto now = static_cast<std::int64_t>(ctx_.respawn.clock->wall_ms());
  // One list serves all ids, though a resume may take long; the default respawn_session asks again
  // and refuses a session that runs by then.
  for (const std::string& id : scheduler_candidates(ctx_, *agents, now)) resume(id);
}

void Scheduler::resume(const std::string& id) {
  const auto uptime = ctx_.respawn.clock->monotonic();
  if (auto last = attempts_.find(id); last != attempts_.end()) {
    // Too soon after the last attempt, or a clock that reads earlier than it, means waiting.
    if (uptime < last->second || uptime - last->second < kRetryAfter) return;
  }
  {
    // The lock covers only this look at the list and is released before the slow claude calls.
    std::lock_guard lock(ctx_.handoffs->mutex);
    for (const Handoff& h : ctx_.handoffs->list) {
      if (h.session_id == id && h.state != "expired" && h.state != "error") return;
    }
  }
  // Noted before the attempt, so a failed one also waits for kRetryAfter. An id held back by a
  // handoff is not noted and may be tried in the next pass.
  attempts_[id] = uptime;
  auto emit = [&](json payload) {
    if (ctx_.events) ctx_.events->emit(events::kScheduler, payload);
  };
  emit({{"sessionId", id}, {"state", "resuming"}});
  const auto record = read_record(ctx_.korvane_dir / "sessions" / (id + ".json"));
  if (record && record->is_object() && record->contains("supersededBy")) return;
  const json cwd_value = record && record->is_object() ? record->value("cwd", json()) : json();
  const std::string cwd = cwd_value.is_string() ? cwd_value.get<std::string>() : std::string();
  std::string name;
  const auto all = ctx_.respawn.list_all_agents ? ctx_.respawn.list_all_agents() : claude_agents();
  if (auto job = all ? find_background_job(*all, session_chain(id)) : std::nullopt; job && job->name) {
    name = *job->name;
  } else if (record && record->is_object() && (*record)["name"].is_string()) {
    name = (*record)["name"];
  }
  // Never start a conversation in a folder that is not there: claude would run
  // wherever the application happens to be.
  std::error_code ec;
  // With the error code a folder that cannot be examined counts as missing instead of throwing.
  if (cwd.empty() || !fs::is_directory(cwd, ec)) {
    emit({{"sessionId", id},
          {"state", "error"},
          {"error", "The session's folder " + cwd + " no longer exists."},
          {"name", name}});
    return;
  }
  const auto result = ctx_.respawn_session(id, name, cwd);
  if (!result) {
    emit({{"sessionId", id}, {"state", "error"}, {"error", result.error()}, {"name", name}});
    return;
  }
  // Same order as in resume_agent. The resumed event comes after it, so listeners hear of the new
  // id once the queue move has been tried.
  if (*result != id) {
    ctx_.retire_session(id, cwd);
    ctx_.queue_move(id, *result);
  }
  emit({{"sessionId", id}, {"state", "resumed"}, {"to", *result}, {"name", name}});
}

// Never returns. The first pass comes one kPeriod after the start, and a long pass delays the
// next, so passes do not overlap.
void Scheduler::run() {
  while (true) {
    ctx_.respawn.clock->sleep_for(kPeriod);
    run_pass();
  }
}

}  // namespace korvane
