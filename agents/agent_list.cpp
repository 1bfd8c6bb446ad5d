#include "agents/agent_list.h"

#include <fmt/format.h>

#include "agents/claude_runs.h"
#include "agents/host.h"

namespace korvane {

AgentListCache::AgentListCache(const Clock& clock, std::chrono::milliseconds run_limit)
    : clock_(&clock), run_limit_(run_limit) {}

void AgentListCache::use_clock(const Clock& clock) {
  std::lock_guard lock(mutex_);
  clock_ = &clock;
  filled_at_.reset();
  began_.reset();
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
