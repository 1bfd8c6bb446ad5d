#pragma once
// Discovery of Claude Code sessions running outside the application without the
// companion plugin: interactive `claude` processes, their folders and sessions,
// a short summary from the end of each transcript, and the application hosting
// each one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/session_files.h"
#include "base/clock.h"
#include "base/json.h"
#include "supervision/processes.h"

namespace korvane {

struct SessionTail {
  std::optional<std::string> branch;
  std::optional<std::string> last_prompt;
  std::optional<std::string> last_reply;
  bool working = false;
};

// The newest branch, typed prompt (120 characters), text reply (200 characters)
// and whether a turn runs, from the last `bytes` of the transcript.
SessionTail read_session_tail(const std::filesystem::path& transcript, std::size_t bytes);

// What a scan reads; the defaults read this machine.
struct DiscoveryInputs {
  std::filesystem::path claude_dir;
  std::function<ProcessTable()> process_table;
  std::function<std::map<std::uint32_t, std::string>(const std::vector<std::uint32_t>&)> working_folders;
  std::function<std::optional<json>()> list_agents;
  // The parsed records, shared with the cache: a scan reads them without copying.
  std::function<std::shared_ptr<const SessionListing>()> korvane_sessions;
  const Clock* clock = &system_clock();
  bool preview = false;
  bool no_plugin = false;  // preview only
  bool unplugged = false;  // preview only
  // How long a scan may take while the cache's lock is held; a scan that takes
  // longer counts as failed (the previous result, if any, is answered).
  std::chrono::milliseconds scan_limit{20'000};
};
DiscoveryInputs default_discovery_inputs();

// {"pluginInstalled", "sessions"}: one entry per resolved or guessed transcript of
// an interactive process, by project, newest first.
ordered_json scan_sessions(const DiscoveryInputs& in);

// Whether the companion plugin is installed and not switched off.
bool plugin_installed(const std::filesystem::path& claude_dir);

// The last scan, kept 8 s; the lock is held across a scan so concurrent callers
// share it. A scan past its time limit is left to finish on its own thread.
class DiscoveryCache {
 public:
  static constexpr std::chrono::seconds kKeepFor{8};
  ordered_json get(const DiscoveryInputs& in);

 private:
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> at_;
  ordered_json result_;
};

// The body of the page command `discover_sessions`: the process-wide cache with
// this machine's inputs. Never fails.
ordered_json discover_sessions();
// The answer when the background scan failed.
ordered_json discovery_fallback();

}  // namespace korvane
