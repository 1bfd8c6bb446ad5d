#pragma once
// Restarting a background agent on the installed Claude Code (`claude respawn`),
// and the installed Claude Code version.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "base/json.h"

namespace korvane {

// Respawns the job of session `session_id` (its list entry `entry`; the job id is
// the entry's "id", else the first 8 characters of the session id) with a 60 s
// limit, then emits `korvane://restart-done` {sessionId, error} to the session's
// float window when it is open, else to the main window.
void restart_agent(App& app, const std::string& session_id, const json& entry);
// restart_agent on a detached thread of its own.
void restart_thread(App& app, std::string session_id, json entry);

// The installed version: the first word of `claude --version` when it begins with
// an ASCII digit, else null; kept for 300 s. A claude that cannot be started gives
// null and leaves the kept reading alone.
class InstalledVersionCache {
 public:
  static constexpr std::chrono::seconds kKeepFor{300};
  explicit InstalledVersionCache(const Clock& clock = system_clock()) : clock_(clock) {}
  json get();

 private:
  const Clock& clock_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> read_at_;
  json reading_;
};

// The first word of `output` when it begins with an ASCII digit.
std::optional<std::string> version_word(std::string_view output);

// The process-wide reading, for the page command.
json claude_installed_version();

}  // namespace korvane
