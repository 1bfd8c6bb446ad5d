#include "supervision/agents_poll.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "agents/agent_list.h"
#include "agents/host.h"
#include "app/events.h"
#include "base/atomic_write.h"
#include "base/ids.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kRenewAfterMs = 480'000;
constexpr std::uint64_t kExpireAfterMs = 600'000;

bool is_text(const json& object, const char* key, std::string_view value) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

const json* find_agent(const json& agents, const std::string& session_id) {
  if (!agents.is_array()) return nullptr;
  for (const json& entry : agents) {
    if (is_text(entry, "sessionId", session_id)) return &entry;
  }
  return nullptr;
}

std::optional<json> read_request(const fs::path& path) {
  auto value = read_json_file(path);
  if (value && value->is_object()) return value;
  return std::nullopt;
}

void emit_restarts(const PollContext& ctx) {
  if (ctx.handoff.events) ctx.handoff.events->emit(events::kRestarts, json(ctx.pending->copy()));
}

}  // namespace

bool restart_due(const json& agent, const std::optional<json>& record) {
  if (is_text(agent, "status", "busy") && is_text(agent, "state", "working")) return false;
  if (record) {
    if (!record->is_object() || record->empty()) return false;
    auto subagents = record->find("subagents");
    if (subagents != record->end() && subagents->is_array()) {
      for (const json& sub : *subagents) {
        if (is_text(sub, "status", "running")) return false;
      }
    }
    return is_text(*record, "status", "idle") || is_text(*record, "status", "ended");
  }
  const bool busy = agent.is_object() && agent.contains("status") && is_text(agent, "status", "busy");
  return !busy || is_text(agent, "state", "done");
}

AgentFilesWatch::AgentFilesWatch(platform::FileWatcher& watcher, fs::path claude_dir)
    : watcher_(watcher), dir_(std::move(claude_dir)) {}

void AgentFilesWatch::arm() {
  std::lock_guard lock(mu_);
  parts_.clear();
  if (!root_) {
    // Only the three folders' own entries matter at the top (claude rewrites its
    // settings there often).
    root_ = watcher_.watch(dir_, false, [this](const std::vector<platform::FileEvent>& events) {
      for (const auto& e : events) {
        const auto name = e.path.filename();
        if (e.kind == platform::FileEvent::Kind::overflow || name == "sessions" || name == "jobs" || name == "daemon") {
          rearm_ = true;
          note_change();
        }
      }
    });
  }
  if (!root_) return;
  auto changed = [this](const std::vector<platform::FileEvent>&) { note_change(); };
  static constexpr std::pair<const char*, bool> kParts[] = {{"sessions", false}, {"jobs", true}, {"daemon", false}};
  for (const auto& [name, recursive] : kParts) {
    if (auto watch = watcher_.watch(dir_ / name, recursive, changed)) parts_.push_back(std::move(watch));
  }
}

void AgentFilesWatch::note_change() {
  ++changes_;
  changed_ = true;
}

std::optional<std::uint64_t> AgentFilesWatch::changes() {
  std::lock_guard lock(mu_);
  if (!root_) return std::nullopt;
  return changes_.load();
}

namespace {

struct Settled {
  std::mutex mutex;
  std::optional<json> list;
  std::uint64_t changes = 0;
  std::chrono::steady_clock::time_point read_at;
  std::function<std::optional<std::uint64_t>()> current;
};

Settled& settled() {
  static Settled* s = new Settled;  // read by threads that may outlive static destruction
  return *s;
}

}  // namespace

std::optional<json> settled_agents() {
  Settled& s = settled();
  std::lock_guard lock(s.mutex);
  if (!s.list || !s.current) return std::nullopt;
  const auto now = s.current();
  if (!now || *now != s.changes || std::chrono::steady_clock::now() - s.read_at >= AgentsPoll::kFallback)
    return std::nullopt;
  return s.list;
}

std::optional<json> settled_or_listed_agents() {
  if (auto settled = settled_agents()) return settled;
  return list_cli_agents();
}

bool AgentFilesWatch::take_change() {
  // Armed before the flag is read: what changes from here on is seen next time.
  bool was_watched, watched;
  {
    std::lock_guard lock(mu_);
    was_watched = root_ != nullptr;
  }
  if (rearm_.exchange(false)) arm();
  {
    std::lock_guard lock(mu_);
    watched = root_ != nullptr;
  }
  if (!watched) rearm_ = true;
  // Until the watch stood, nothing said what changed.
  return changed_.exchange(false) || !was_watched;
}

std::optional<json> AgentsPoll::read_agents() {
  const bool changed = !ctx_.agents_may_have_changed || ctx_.agents_may_have_changed();
  const auto now = ctx_.handoff.respawn.clock->monotonic();
  const bool stale = !read_at_ || now - *read_at_ >= kFallback;
  if (!changed && !stale && !read_failed_ && previous_ && !work_waits()) return previous_;
  // Counted before claude runs: a change while it runs leaves the list unsettled.
  const auto changes = ctx_.agent_file_changes ? ctx_.agent_file_changes() : std::nullopt;
  // Once the files changed, a reading another reader began before the change (a
  // close asks claude's list just before it stops the agent) would keep the old
  // list standing until the fallback: the poll reads anew.
  auto agents = ctx_.handoff.respawn.list_agents ? ctx_.handoff.respawn.list_agents()
                : changed || stale               ? cli_agents_cache().get_new()
                                                 : list_cli_agents();
  read_failed_ = !agents;
  if (agents) {
    read_at_ = now;
    Settled& s = settled();
    std::lock_guard lock(s.mutex);
    s.list = changes ? agents : std::nullopt;
    s.changes = changes.value_or(0);
    s.read_at = std::chrono::steady_clock::now();
    s.current = ctx_.agent_file_changes;
  }
  return agents;
}

std::chrono::seconds AgentsPoll::run_pass() {
  const auto agents = read_agents();
  if (agents) {
    for (const std::string& id : ctx_.pending->copy()) {
      const json* agent = find_agent(*agents, id);
      if (!agent) {
        ctx_.pending->remove(id);
        emit_restarts(ctx_);
        continue;
      }
      std::optional<json> record;
      if (is_valid_session_id(id)) record = read_json_file(host_korvane_dir() / "sessions" / (id + ".json"));
      if (!restart_due(*agent, record)) continue;
      ctx_.pending->remove(id);
      emit_restarts(ctx_);
      if (ctx_.start_restart) ctx_.start_restart(id, *agent);
    }
    if (!(ctx_.preview && ctx_.preview())) advance_handoffs(*agents);
    const bool same = previous_ && *previous_ == *agents;
    if (!same) previous_ = *agents;
    if (ctx_.handoff.events) {
      if (same) {
        ctx_.handoff.events->emit(events::kAgentsRead, nullptr);
      } else {
        ctx_.handoff.events->emit(events::kAgents, *agents);
      }
    }
  }
  // The tray also shows the shared folder's records (who waits, who works): it is
  // rebuilt on every pass, with the last list read when claude gave none.
  if (ctx_.tray_rebuild) ctx_.tray_rebuild(agents ? *agents : previous_.value_or(json::array()));
  return period();
}

void AgentsPoll::advance_handoffs(const json& agents) {
  const Clock& clock = *ctx_.handoff.respawn.clock;
  std::vector<Handoff> ready;
  {
    std::lock_guard lock(ctx_.handoff.handoffs->mutex);
    auto& records = ctx_.handoff.handoffs->list;
    const std::size_t before = records.size();
    std::erase_if(records, [&](const Handoff& h) {
      if (h.from != "terminal" || h.state == "resuming" || !hosted_in_extension(h.session_id)) return false;
      if (auto path = request_path(h.session_id)) {
        std::error_code ec;
        fs::remove(*path, ec);
      }
      return true;
    });
    bool changed = records.size() != before;
    for (Handoff& h : records) {
      if (h.state == "error" || h.state == "expired" || h.state == "resuming") continue;
      if (!find_agent(agents, h.session_id)) {
        h.state = "resuming";
        ready.push_back(h);
        changed = true;
        continue;
      }
      const auto path = request_path(h.session_id);
      if (!path) continue;
      const auto elapsed = [&] {
        const std::uint64_t now = clock.wall_ms();
        return now > h.requested_at ? now - h.requested_at : 0;
      };
      if (h.state == "requested") {
        if (auto request = read_request(*path); request && request->contains("servedAt")) {
          h.state = "served";
          changed = true;
        }
      }
      if (auto request = read_request(*path); request && (*request)["waiting"].is_string() &&
                                              !(*request)["waiting"].get_ref<const std::string&>().empty() &&
                                              elapsed() > kRenewAfterMs) {
        if (auto again = read_request(*path)) {
          const std::uint64_t now = clock.wall_ms();
          (*again)["at"] = now;
          fs::path temp = *path;
          temp += ".tmp";
          if (write_file_atomic(*path, dump_compact(*again), temp)) {
            h.requested_at = now;
            changed = true;
          }
        }
      }
      if (elapsed() > kExpireAfterMs) {
        h.state = "expired";
        std::error_code ec;
        fs::remove(*path, ec);
        changed = true;
      }
    }
    if (changed) save_handoffs(ctx_.handoff, records);
  }
  for (const Handoff& h : ready) spawn_handoff_worker(ctx_.handoff, h.session_id, h.name, h.cwd);
}

// A restart or a hand-off waits on what claude lists.
bool AgentsPoll::work_waits() {
  {
    std::lock_guard lock(ctx_.handoff.handoffs->mutex);
    for (const Handoff& h : ctx_.handoff.handoffs->list) {
      if (h.state == "requested" || h.state == "served") return true;
    }
  }
  return !ctx_.pending->copy().empty();
}

std::chrono::seconds AgentsPoll::period() {
  if (work_waits()) return std::chrono::seconds(2);
  return std::chrono::seconds(ctx_.window_on_screen && ctx_.window_on_screen() ? 4 : 10);
}

void AgentsPoll::run() {
  while (true) ctx_.handoff.respawn.clock->sleep_for(run_pass());
}

}  // namespace korvane
