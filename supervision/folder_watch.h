#pragma once
// The shared-folder watcher: turns changes in <claude dir>/korvane into
// korvane://delta events for the page and serves the plugin's focus requests.
// Events are coalesced: a batch ends after a quiet time, or at the latest a fixed
// time after its first event, so a steady stream of writes cannot hold back every
// delta. Changed session records are read ahead halfway through the quiet time,
// which leaves the pass at its end little to read.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/session_files.h"
#include "base/clock.h"
#include "base/json.h"
#include "platform/events.h"
#include "platform/file_watcher.h"
#include "supervision/shared_folder.h"

namespace korvane {

struct FolderWatchContext {
  std::filesystem::path korvane_dir;
  platform::FileWatcher* watcher = nullptr;
  platform::Emitter* events = nullptr;
  const Clock* clock = &system_clock();
  // The plugin's session records (each with "hasTranscript").
  std::function<std::shared_ptr<const SessionListing>()> list_sessions;
  // Starts following the records' folder, so listings read only what changed.
  std::function<void()> follow_sessions;
  // The snapshot's other parts, kept current with what the watch reports.
  SnapshotParts* snapshot_parts = nullptr;
  // Shows the session in its float or grid window and sends it korvane://focus;
  // false when no such window shows it.
  std::function<bool(const std::string& session_id, const json& request)> float_focus;
  std::function<void()> show_main_window;
  std::function<bool()> preview;
  std::chrono::milliseconds quiet{120};
  std::chrono::milliseconds longest_batch{5000};
};

// When a batch that began at `first` and last grew at `last` ends.
std::chrono::steady_clock::time_point batch_deadline(std::chrono::steady_clock::time_point first,
                                                     std::chrono::steady_clock::time_point last,
                                                     std::chrono::milliseconds quiet,
                                                     std::chrono::milliseconds longest);

// The session records that are new or changed against `previous` (which becomes
// the new listing), in listing order, and the ids that went away, sorted. A
// record the cache did not read again is not compared at all.
using SessionsById = std::unordered_map<std::string, std::shared_ptr<const SessionRecord>>;
struct SessionDiff {
  std::vector<json> upsert;
  std::vector<std::string> remove;
};
SessionDiff diff_sessions(SessionsById& previous, const SessionListing& records);
// The records with a text "sessionId" by that id (the last one of an id kept), as
// diff_sessions leaves them in `previous`.
SessionsById sessions_by_id(const SessionListing& records);

// A focus request's "at" when it is a non-negative integer, else 0.
std::uint64_t focus_at(const std::optional<json>& request);
// Stale when 10 s or more old, or more than 10 s in the future.
bool focus_stale(std::uint64_t at, std::uint64_t now);

class FolderWatch {
 public:
  explicit FolderWatch(FolderWatchContext ctx);
  ~FolderWatch();
  // Creates the sessions folder, starts watching and takes the starting state.
  // False (silently, for the caller to end) when the folder cannot be watched.
  bool start();
  // The work after one batch: the delta of the named top-level entries (emitted
  // when not empty), then the focus check. Answers the delta.
  json run_pass(const std::set<std::string>& names);
  // Waits for batches and runs them until stop().
  void run();
  void stop();
  // The watch callback (the names below the shared folder that changed).
  void note(const std::vector<platform::FileEvent>& events);

 private:
  void check_focus();
  const SessionListing& listed_sessions();
  FolderWatchContext ctx_;
  std::shared_ptr<const SessionListing> listed_;  // the last listing, held while it is compared
  std::unique_ptr<platform::Watch> watch_;
  SessionsById previous_;
  std::uint64_t last_focus_at_ = 0;

  // Filled by the watch's thread, taken by run(). Bounded: past kMaxNames the
  // batch simply reads every part again.
  static constexpr std::size_t kMaxNames = 64;
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> names_;
  bool everything_ = false;
  bool pending_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point first_event_{}, last_event_{};
};

// The watcher thread body: start, then run; ends silently when the folder cannot
// be watched.
void watch_data_dir(FolderWatchContext ctx);

// The page command float_focus: the session's float window, else the main window.
void float_focus_command(const FolderWatchContext& ctx, const std::string& session_id, const json& focus);

}  // namespace korvane
