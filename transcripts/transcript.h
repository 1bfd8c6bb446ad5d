#pragma once
// Following Claude Code transcripts: while a pane shows an agent, its transcript is
// read once, watched, and every burst of appends is pushed to the pages as a
// `transcript://update` event carrying the changed turns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "base/caller_page.h"
#include "base/invocation.h"
#include "base/json.h"
#include "platform/file_watcher.h"
#include "transcripts/reader.h"
#include "transcripts/turns.h"

namespace korvane {

// File events of one followed transcript, from the watcher's dispatcher thread to
// the transcript's own thread. Only their arrival matters, not their content.
class EventChannel {
 public:
  void send();
  // Ends the channel; the receiver sees it after the messages already sent.
  void close();
  // Waits for a message; false once the channel is closed and drained.
  bool receive();
  // Waits until `quiet` passed since the most recent message, or the channel closed.
  void wait_quiet(std::chrono::milliseconds quiet);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t pending_ = 0;
  bool closed_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// One followed transcript, shared by the map, the opens that use it and its thread.
struct FollowedTranscript {
  // Guards `state`, `path` and `loading`; held for a whole read and while its
  // update is emitted.
  std::mutex mutex;
  TranscriptState state;
  std::optional<std::filesystem::path> path;
  // The first open answered from the file's end, and the whole is still being
  // read: nothing else may answer from `state` until `loaded` tells it is done.
  bool loading = false;
  std::condition_variable loaded;

  // Guards the fields below. Taken last (after the map or the entry lock) and never
  // held for long, so closing a pane never waits for a read in progress.
  std::mutex follow_mutex;
  std::unique_ptr<platform::Watch> watcher;
  std::shared_ptr<EventChannel> channel;
  bool closed = false;  // every pane closed it; no watcher may be added any more
};

// Which turns an open answers: all of them (neither set), the last `last` ones,
// or, from a transcript already open, a page of earlier ones: the `last` (all
// when unset) before turn `before`.
struct TurnWindow {
  std::optional<std::size_t> last;
  std::optional<std::size_t> before;
};

// The managed state of followed transcripts: one mutex over a map from session id
// to a followed transcript with its own lock (map first, entry second).
class Transcripts {
 public:
  Transcripts();

  // Quiet time after the last file event before a burst of appends is read.
  std::chrono::milliseconds quiet_period{150};
  // A transcript at least this long, opened for its last turns, answers them
  // from its end and is read whole after answering; a shorter one is read whole
  // at once, which costs little more and brings its task list in the answer.
  std::uint64_t tail_from = 2 << 20;

  // Number of threads still running for the transcripts (watchers and whole reads
  // after an answer from the end, of every entry, closed ones included).
  std::size_t follower_threads() const { return threads_->load(); }
  // Number of panes that have the session open.
  std::size_t users(const std::string& session_id) const;
  // The opens of each page, closed for it when it goes without closing them.
  PageHolds& page_opens() { return page_opens_; }

 private:
  friend RawResult transcript_open(App&, Transcripts&, const std::string&, const std::string&,
                                   const std::filesystem::path&, const TurnWindow&);
  friend CommandResult transcript_close(Transcripts&, const std::string&);

  struct Slot {
    std::shared_ptr<FollowedTranscript> entry;
    std::size_t users = 0;  // opens not yet matched by a close
  };
  mutable std::mutex mutex_;
  std::map<std::string, Slot> map_;
  std::shared_ptr<std::atomic<std::size_t>> threads_ = std::make_shared<std::atomic<std::size_t>>(0);
  PageHolds page_opens_;
};

// Starts or joins the following of a session's transcript and answers its update
// with the turns of `window` (by default the whole, from 0). Every open counts one
// user until its close; a page of earlier turns (`before` set) is read from an
// open transcript and counts none. The first open of a long transcript for its
// last turns answers them read from the file's end with an empty task list; the
// whole is read after, and an update then brings the task list and the turns
// that may have changed meanwhile.
RawResult transcript_open(App& app, Transcripts& transcripts, const std::string& session_id, const std::string& cwd,
                          const std::filesystem::path& claude_folder, const TurnWindow& window = {});
// The same in the user's Claude folder.
RawResult transcript_open(App& app, Transcripts& transcripts, const std::string& session_id, const std::string& cwd,
                          const TurnWindow& window = {});

// Releases one open of the session; the last one stops the following. Answers null,
// also for a session that is not followed.
CommandResult transcript_close(Transcripts& transcripts, const std::string& session_id);

// The `TranscriptUpdate` of a state as compact JSON text, keys in their fixed
// order: turns from `from` up to `to` (the written ones shared, not copied), the
// whole task list.
RawJson transcript_update(const std::string& session_id, const TranscriptState& state,
                          const std::optional<std::filesystem::path>& path, std::size_t from,
                          std::size_t to = SIZE_MAX);
// The update in one piece.
std::string write_transcript_update(const RawJson& update);

// Body of a followed transcript's thread: reads after each burst of file events and
// emits the changed turns, until the channel closes.
void watch_transcripts(std::shared_ptr<EventChannel> channel, App& app, std::string session_id,
                       std::shared_ptr<FollowedTranscript> entry, std::chrono::milliseconds quiet);

}  // namespace korvane
