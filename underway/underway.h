#pragma once
// The managed state of Underway mode.
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/session_files.h"
#include "platform/network.h"
#include "underway/decide.h"
#include "underway/settings.h"

namespace korvane {

// What the end of a transcript says to the automatic resumption: the transient
// API error it ends in (its id and time), if any, as of the file's `status`.
struct TranscriptTail {
  struct stat status {};
  std::optional<std::pair<std::string, std::optional<std::int64_t>>> error;
  bool settled = false;  // unchanged for a while when read, so `status` tells a change
  bool seen = false;     // looked at in the current pass
};

// The sessions an Underway pass counted in a listing of the session records:
// the same until a record counted goes stale, unless the listing changes.
struct LiveSessions {
  std::shared_ptr<const SessionListing> sessions;
  std::int64_t at = 0;
  std::int64_t until = INT64_MAX;
  std::vector<std::string> live;  // their ids
  unsigned working = 0;           // of them working, starting, or waiting with a client attached
};

// The Underway record, behind the Underway lock.
struct UnderwayRecord {
  std::mutex mutex;
  Settings settings;
  // Bumped on every change of the settings, so a pass that decided on an older
  // copy does not write its outcome over a newer choice of the user.
  std::uint64_t generation = 0;
  std::optional<std::uint64_t> last_work_at;
  std::optional<UnderwayStatus> status;
  std::optional<std::chrono::steady_clock::time_point> last_exit_request;
  // session id -> (error id, ms since the epoch) of the resumptions made.
  std::map<std::string, std::vector<std::pair<std::string, std::uint64_t>>> resumed;
  // Transcript path -> what its tail said when last read: read again only once
  // the file changed (the resumption pass looks at every fresh idle session).
  std::unordered_map<std::string, TranscriptTail> tails;
  std::shared_ptr<const LiveSessions> live;  // the last count
  bool activity = false;                     // Underway declared on; the helper's inhibitor does the keeping awake
  bool held = false;                         // the helper reported holding sleep prevention on the last tick
  // Told, outside the lock, when a stored card reads differently in the tray's
  // Underway line (title, switch, detail), so the tray follows at once rather
  // than at its next pass; set once at start.
  std::function<void()> on_tray_line;
};

// A resolved address of the API host, port included.
struct SocketAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

// The network watcher's state, behind its own lock (taken after the Underway lock
// when both are needed).
struct NetState {
  std::mutex mutex;
  NetStatus status;
  std::vector<platform::NetworkPort> ports;
  std::vector<SocketAddress> addresses;
  std::optional<std::chrono::steady_clock::time_point> resolved_at;
  std::optional<std::chrono::steady_clock::time_point> outage_start;
  std::optional<std::chrono::steady_clock::time_point> last_join;
};

// Two shared records, handed to the background loops; created with default
// settings and no hold.
struct Underway {
  std::shared_ptr<UnderwayRecord> record = std::make_shared<UnderwayRecord>();
  std::shared_ptr<NetState> net = std::make_shared<NetState>();
};

// Replaces the settings, under the lock, with those of `file` when it reads as
// Settings; otherwise nothing changes. Returns whether they were replaced.
bool load_underway_settings(Underway& underway, const std::filesystem::path& file);

// A copy of the settings taken under the lock.
Settings settings_snapshot(const Underway& underway);

// The stored card, copied under the lock; none before the first pass.
std::optional<UnderwayStatus> underway_snapshot(const Underway& underway);

// A copy of the watcher's status fields.
NetStatus net_snapshot(const Underway& underway);

}  // namespace korvane
