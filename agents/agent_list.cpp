#include "agents/agent_list.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>
#include <string>

#include "agents/claude_runs.h"
#include "agents/host.h"
#include "base/json_access.h"

namespace korvane {

AgentListCache::AgentListCache(const Clock& clock, std::chrono::milliseconds run_limit)
    : clock_(&clock), run_limit_(run_limit) {}

void AgentListCache::use_clock(const Clock& clock) {
  std::lock_guard lock(mutex_);
  clock_ = &clock;
  filled_at_.reset();
  began_.reset();
}

namespace {

// The list is read every few seconds: a departure is written once, not at every reading.
void log_once(const std::string& line) {
  static std::mutex lock;
  static std::set<std::string> logged;
  {
    std::lock_guard guard(lock);
    if (logged.size() > 1000) logged.clear();
    if (!logged.insert(line).second) return;
  }
  std::fprintf(stderr, "claude agents --json: %s\n", line.c_str());
}

}  // namespace

const Shape& cli_agent_shape() {
  using namespace shape;
  static const Shape entry =
      open_object({field("sessionId", text()), opt("pid", number()), opt("id", text()), opt("name", text()),
                   opt("kind", text()), opt("status", text()), opt("state", text()), opt("startedAt", number()),
                   opt("cwd", text()), opt("version", text())});
  return entry;
}

std::optional<json> checked_agents(json list) {
  if (!list.is_array()) {
    log_once(fmt::format("the list left out: expected an array, got {}", list.type_name()));
    return std::nullopt;
  }
  json out = json::array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    json& entry = list[i];
    const auto* session = string_member(entry, "sessionId");
    if (!session || session->empty()) {
      log_once(fmt::format("entry {} left out: {}", i,
                           entry.is_object() ? "no sessionId string" : fmt::format("a {}", entry.type_name())));
      continue;
    }
    for (const auto& member : cli_agent_shape().fields) {
      const auto it = entry.find(member.key);
      if (it == entry.end() || member.key == "sessionId") continue;
      auto wrong = shape_mismatch(*it, member.shape, {});
      if (!wrong && member.key == "pid" && !it->is_number_unsigned() &&
          (!it->is_number_integer() || it->get<std::int64_t>() < 0)) {
        wrong = "expected a non-negative integer";
      }
      if (!wrong) continue;
      // null stands for a member the entry does not have (an ended job's pid).
      if (!it->is_null()) log_once(fmt::format("{}: {} dropped: {}", *session, member.key, *wrong));
      entry.erase(it);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void add_agent_versions(json& list) {
  if (!list.is_array()) return;
  const auto sessions = host_claude_dir() / "sessions";
  for (auto& entry : list) {
    if (!entry.is_object()) continue;
    const auto pid = entry.find("pid");
    if (pid == entry.end() || !pid->is_number_integer()) continue;
    std::uint64_t number = 0;
    if (pid->is_number_unsigned()) {
      number = pid->get<std::uint64_t>();
    } else {
      const auto value = pid->get<std::int64_t>();
      if (value < 0) continue;
      number = static_cast<std::uint64_t>(value);
    }
    const auto file = read_json_file(sessions / fmt::format("{}.json", number));
    if (!file || !file->is_object()) continue;
    const auto version = file->find("version");
    if (version != file->end() && version->is_string()) entry["version"] = *version;
  }
}

std::optional<json> AgentListCache::get() {
  {
    std::lock_guard lock(mutex_);
    if (filled_at_ && clock().monotonic() - *filled_at_ < kFreshFor) return list_;
  }
  return read();
}

std::optional<json> AgentListCache::get_new() { return read(); }

std::optional<json> AgentListCache::read() {
  const auto began = clock().monotonic();
  ProcessSpec command = claude_command();
  command.args = {"agents", "--json"};
  command.time_limit = run_limit_;
  const auto run = run_process(command);
  if (!run || run->timed_out) return std::nullopt;
  auto list = parse_whole_json(run->out);
  if (list) list = checked_agents(std::move(*list));
  if (!list) return std::nullopt;
  add_agent_versions(*list);
  std::lock_guard lock(mutex_);
  if (began_ && *began_ > began) return list;
  began_ = began;
  filled_at_ = clock().monotonic();
  list_ = *list;
  return list;
}

void AgentListCache::clear() {
  std::lock_guard lock(mutex_);
  filled_at_.reset();
  began_.reset();
  list_ = json();
}

AgentListCache& cli_agents_cache() {
  static AgentListCache cache;
  return cache;
}

std::optional<json> list_cli_agents() { return cli_agents_cache().get(); }

}  // namespace korvane
