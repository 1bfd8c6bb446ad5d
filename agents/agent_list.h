#pragma once
// The one cached reading of the running Claude Code agents: `claude agents --json`
// with each agent's Claude Code version added from Claude Code's per-process file.
// At most one run per 1.5 s for the whole application, whoever asks.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "app/shape.h"
#include "base/clock.h"
#include "base/json.h"

namespace korvane {

class AgentListCache {
 public:
  static constexpr std::chrono::milliseconds kFreshFor{1500};

  explicit AgentListCache(const Clock& clock = system_clock(),
                          std::chrono::milliseconds run_limit = std::chrono::seconds(20));

  // The cached list while it is fresh, else a new reading; none when claude cannot
  // be started, does not answer within the run limit, or prints no JSON. Only
  // successful readings are kept. The lock is never held while claude runs.
  std::optional<json> get();
  // A reading that starts now, kept for the others: for a reader who knows the
  // agents changed, which a cached reading begun before the change may not show.
  std::optional<json> get_new();
  // Forgets the cached reading.
  void clear();
  // The clock that ages the reading (tests drive it by hand).
  void use_clock(const Clock& clock);

 private:
  const Clock& clock() const { return *clock_.load(); }
  std::atomic<const Clock*> clock_;
  std::chrono::milliseconds run_limit_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> filled_at_;
  // When the kept reading's run began: a later-begun run's list is never replaced by an earlier one's.
  std::optional<std::chrono::steady_clock::time_point> began_;
  std::optional<json> read();
  json list_;
};

// The process-wide cache.
AgentListCache& cli_agents_cache();
// cli_agents_cache().get().
std::optional<json> list_cli_agents();

// A checked `claude agents --json` entry: the members the application reads, with
// their types ("pid" also a non-negative integer); others pass as they stand. The
// list commands declare their answers with it.
const Shape& cli_agent_shape();

// The entries of a `claude agents --json` reading that the application can use,
// checked one by one: an entry that is no object or has no non-empty "sessionId"
// string is left out; a member of a kept entry that departs from
// cli_agent_shape() is dropped. Each departure is logged to stderr once. None
// when the reading is no array.
std::optional<json> checked_agents(json list);

// Sets each entry's "version" from <claude dir>/sessions/<pid>.json for entries
// with a non-negative integer "pid" whose file gives a "version" string.
void add_agent_versions(json& list);

}  // namespace korvane
