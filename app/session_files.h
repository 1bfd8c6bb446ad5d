#pragma once
// Readers of the shared folder's session records, Claude Code's transcripts and the
// queue folder. None of them creates a folder or writes a file.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "platform/file_watcher.h"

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

// The working folder a transcript records on one of its first lines (Claude Code
// writes it there), if any; only the file's first 64 KiB are read.
std::optional<std::string> transcript_cwd(const std::filesystem::path& file);

// Whether find_transcript finds the record's transcript; a missing or non-text
// `sessionId` or `cwd` counts as the empty text.
bool has_transcript(const json& record, const std::filesystem::path& claude_dir);
bool has_transcript(const json& record);

// One session record as read, with `hasTranscript` set, and its compact JSON
// text. Never changed once made: a record read again is a new one, so listings
// share the records that stayed the same.
struct SessionRecord {
  json value;
  std::string text;
};
using SessionListing = std::vector<std::shared_ptr<const SessionRecord>>;

// The cache of parsed session records behind list_korvane_sessions, keyed by file
// name. One lock is held for a whole pass, so callers on different threads are
// served one at a time. While the folder is followed (see `follow`), a listing
// reads only the records the watch reported; otherwise it looks at the status of
// every record file. Record files are read only when they are regular files of
// the folder itself: a link (to a file elsewhere, or a FIFO) is left out.
class SessionCache {
 public:
  // How long a record without transcript keeps its mark before it is looked for again.
  static constexpr std::chrono::seconds kRecheckAfter{60};

  SessionCache() = default;
  ~SessionCache();
  SessionCache(const SessionCache&) = delete;
  SessionCache& operator=(const SessionCache&) = delete;

  // The records of <claude dir>/korvane/sessions, in listing order (records that
  // appeared while followed come last); empty when the folder cannot be listed.
  // The same listing object while nothing changed.
  std::shared_ptr<const SessionListing> listing(const std::filesystem::path& claude_dir, const Clock& clock);
  // For a caller on a timer: `listing` once the folder is followed (only what the
  // watch reported is read, or the whole folder again when its watch failed);
  // before anyone follows it, the last listing someone else made (none before
  // the first), so a timer does not read every record at start. The first
  // listing is the shared-folder watcher's, made when it starts following.
  std::shared_ptr<const SessionListing> held(const std::filesystem::path& claude_dir, const Clock& clock);
  // The listing as held, when nothing needs reading for it (the folder
  // followed, no change reported since, no record due for its transcript
  // look) and no other caller holds the cache: none otherwise. Never reads a
  // file or waits, so a network thread may ask.
  std::shared_ptr<const SessionListing> fresh(const std::filesystem::path& claude_dir, const Clock& clock);
  // Copies of the records.
  std::vector<json> list(const std::filesystem::path& claude_dir, const Clock& clock);

  // Follows <claude dir>/korvane/sessions with `watcher` from now on. False when
  // it cannot be watched (listings then look at every record file, as before).
  bool follow(platform::FileWatcher& watcher, const std::filesystem::path& claude_dir);

 private:
  struct Entry {
    std::shared_ptr<const SessionRecord> record;
    struct stat status {};
    bool has_transcript = false;
    std::chrono::steady_clock::time_point checked_at;
  };
  // Filled by the watch's thread: the names reported since the last listing.
  struct Changes {
    std::mutex mutex;
    std::unordered_set<std::string> names;
    bool everything = true;  // read the folder whole (events were lost)
    bool followed_ = false;  // the watch still stands
    void note(const std::filesystem::path& folder, const std::vector<platform::FileEvent>& events);
    // Moves the names into `into`; true when the folder must be read whole.
    bool take(std::unordered_set<std::string>& into);
    bool followed();
    // Followed, and nothing reported since the last take.
    bool quiet();
  };

  // Reads the record `name` again when its file changed; false when it is not
  // (or no longer) a record.
  bool refresh(int folder, const std::string& name, const std::filesystem::path& claude_dir, const Clock& clock);
  void rescan(const std::filesystem::path& folder, const std::filesystem::path& claude_dir, const Clock& clock);
  void recheck_transcripts(const std::filesystem::path& claude_dir, const Clock& clock);
  void publish();
  bool follow_locked(platform::FileWatcher& watcher, const std::filesystem::path& folder);

  std::mutex mutex_;
  std::filesystem::path folder_;  // the sessions folder the entries belong to
  std::unordered_map<std::string, Entry> entries_;
  std::vector<std::string> order_;  // file names in listing order
  std::shared_ptr<const SessionListing> listing_ = std::make_shared<const SessionListing>();
  bool listed_ = false;  // listing_ was made from folder_
  bool changed_ = true;  // listing_ is out of date
  // When the first record without transcript is due to be looked for again.
  std::chrono::steady_clock::time_point next_recheck_ = std::chrono::steady_clock::time_point::max();

  std::shared_ptr<Changes> changes_ = std::make_shared<Changes>();
  std::unique_ptr<platform::Watch> watch_;
  platform::FileWatcher* watcher_ = nullptr;
  std::filesystem::path followed_folder_;
};

// A listing of the given records as they stand (for tests and tools).
std::shared_ptr<const SessionListing> make_session_listing(std::vector<json> records);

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
