#pragma once
// Handoffs of sessions running elsewhere: the record, its managed state and the
// reader of handoffs.json.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/events.h"
#include "supervision/respawn.h"

namespace korvane {

struct Handoff {
  std::string session_id;
  std::string name;
  std::string cwd;
  std::uint64_t requested_at = 0;  // ms since the epoch
  std::string state;               // "requested", "served", "expired", "resuming" or "error"
  std::optional<std::string> error;
  std::string from;  // "terminal" or "ended"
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
// null for none; from absent for "terminal") or an array of the values in
// member order. One bad record, a duplicated key or trailing text fails the whole.
std::expected<std::vector<Handoff>, std::string> parse_handoffs(std::string_view text);

// The start-up load: the records of `file` with every "resuming" one turned into
// "error" (a resume cannot outlive the process that ran it); an empty list when the
// file is missing, unreadable or malformed. Nothing is written back.
std::vector<Handoff> load_handoffs(const std::filesystem::path& file);

// <claude dir>/korvane/requests/<id>.json; none for an id that is not safe as a
// file name, so nothing outside the folder is ever named.
std::optional<std::filesystem::path> request_path(std::string_view session_id);
// The session's plugin record says it runs in an editor's Claude Code panel.
bool hosted_in_extension(std::string_view session_id);

// What the hand-off operations work with; the defaults are the application's.
struct HandoffContext {
  std::shared_ptr<Handoffs> handoffs;
  platform::Emitter* events = nullptr;
  // The application data folder (none: handoffs.json is not written).
  std::function<std::optional<std::filesystem::path>()> data_dir;
  RespawnDeps respawn;
  // Starts the worker of a session being resumed; default: a detached thread.
  std::function<void(const std::string& session_id, const std::string& name, const std::string& cwd)> spawn_worker;
};
HandoffContext default_handoff_context(std::shared_ptr<Handoffs> handoffs, platform::Emitter* events);

// Writes handoffs.json (compact, through handoffs.json.tmp and a rename) and
// emits korvane://handoffs. Called with the Handoffs lock held.
void save_handoffs(const HandoffContext& ctx, const std::vector<Handoff>& list);

// Page commands. handoff_start answers an error sentence or nothing. With
// `expect_from` ("ended" or "terminal") it starts only when the session is found
// in that state: a resume the page decided on its own never asks a session that
// runs in a terminal meanwhile to hand over.
std::expected<void, std::string> handoff_start(const HandoffContext& ctx, const std::string& session_id,
                                               const std::string& name, const std::string& cwd,
                                               const std::optional<std::string>& expect_from = std::nullopt);
void handoff_cancel(const HandoffContext& ctx, const std::string& session_id);
ordered_json handoff_list(const HandoffContext& ctx);

// Resumes the session and settles its record: removed on success (with
// korvane://handoff-done), "error" on failure.
void handoff_worker(const HandoffContext& ctx, const std::string& session_id, const std::string& name,
                    const std::string& cwd);
void spawn_handoff_worker(const HandoffContext& ctx, const std::string& session_id, const std::string& name,
                          const std::string& cwd);

}  // namespace korvane
