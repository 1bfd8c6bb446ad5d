#pragma once
// Handoffs of sessions running elsewhere: the record, its managed state and the
// reader of handoffs.json.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace korvane {

struct Handoff {
  std::string session_id;
  std::string name;
  std::string cwd;
  std::uint64_t requested_at = 0;  // ms since the epoch
  std::string state;               // "requested", "served", "expired", "resuming" or "error"
  std::optional<std::string> error;
  std::string from;                // "terminal" or "ended"
  bool operator==(const Handoff&) const = default;
};

// The managed state: the records in the order they were added, under one mutex.
class Handoffs {
 public:
  std::mutex mutex;
  std::vector<Handoff> list;
};

// What a record left in "resuming" by an earlier run says at the next start.
inline constexpr const char* kClosedWhileResuming =
    "Korvane closed while resuming it. Retry, or cancel if it is already running.";

// The JSON form: members in the order sessionId, name, cwd, requestedAt, state,
// error (left out when none), from.
ordered_json handoff_to_json(const Handoff& handoff);
ordered_json serialize_handoffs(const std::vector<Handoff>& list);

// Reads handoffs.json text: an array of records, each an object (unknown keys
// skipped; sessionId, name, cwd, requestedAt and state required; error absent or
// null for none; from absent for the empty text) or an array of the values in
// member order. One bad record, a duplicated key or trailing text fails the whole.
std::expected<std::vector<Handoff>, std::string> parse_handoffs(std::string_view text);

// The start-up load: the records of `file` with every "resuming" one turned into
// "error" (a resume cannot outlive the process that ran it); an empty list when the
// file is missing, unreadable or malformed. Nothing is written back.
std::vector<Handoff> load_handoffs(const std::filesystem::path& file);

}  // namespace korvane
