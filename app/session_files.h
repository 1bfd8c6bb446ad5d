#pragma once
// Readers of the shared folder's session records, Claude Code's transcripts and the
// queue folder. None of them creates a folder or writes a file.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace korvane {

// Claude Code's project-folder name for a working folder: every Unicode scalar value
// other than A-Z, a-z and 0-9 becomes one '-'.
std::string project_folder_name(std::string_view cwd);

// <claude dir>/projects/<project folder of cwd>/<id>.jsonl when anything is there,
// else the first <claude dir>/projects/<entry>/<id>.jsonl in listing order; none
// otherwise, and none for an id that is not a safe file name.
std::optional<std::filesystem::path> find_transcript(std::string_view session_id, std::string_view cwd,
                                                     const std::filesystem::path& claude_dir);
std::optional<std::filesystem::path> find_transcript(std::string_view session_id, std::string_view cwd);

// Whether find_transcript finds the record's transcript; a missing or non-text
// `sessionId` or `cwd` counts as the empty text.
bool has_transcript(const json& record, const std::filesystem::path& claude_dir);
bool has_transcript(const json& record);

// The cache of parsed session records behind list_korvane_sessions: one lock held
// for a whole pass, so callers on different threads are served one at a time.
class SessionCache {
 public:
  // How long a record without transcript keeps its mark before it is looked for again.
  static constexpr std::chrono::seconds kRecheckAfter{60};

  // The records of <claude dir>/korvane/sessions, each with `hasTranscript` set, in
  // listing order; an empty list when the folder cannot be listed.
  std::vector<json> list(const std::filesystem::path& claude_dir, const Clock& clock);

 private:
  struct CachedSession {
    json value;
    timespec modified{};
    std::uint64_t size = 0;
    bool has_transcript = false;
    std::chrono::steady_clock::time_point checked_at;
  };
  std::mutex mutex_;
  std::map<std::filesystem::path, CachedSession> entries_;
};

// The process-wide cache.
SessionCache& session_cache();
// session_cache().list(claude_dir(), system_clock()).
std::vector<json> list_korvane_sessions();

// One queue file of the queue folder with its sent log.
struct QueueFile {
  std::string session_id;
  json queue;
  std::vector<json> sent;
};

// The queue files `<id>.json` of `folder` (names beginning with a dot and sent logs
// skipped; files that do not parse skipped), in listing order.
std::vector<QueueFile> list_queue_files(const std::filesystem::path& folder);

// The `sent` array of <folder>/<id>.sent.json, or an empty list (also for an id that
// is not a safe file name).
std::vector<json> read_sent_log(const std::filesystem::path& folder, std::string_view session_id);

}  // namespace korvane
