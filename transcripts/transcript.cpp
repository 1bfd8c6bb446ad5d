#include "transcripts/transcript.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "app/events.h"
#include "app/folders.h"
#include "app/session_files.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/threads.h"
#include "transcripts/tail.h"

namespace korvane {
namespace {

constexpr const char* kNotOpen = "The transcript of this session is not open";

bool is_closed(FollowedTranscript& entry) {
  std::lock_guard lock(entry.follow_mutex);
  return entry.closed;
}

// The first read, on the blocking pool; the caller holds the entry's lock. An
// abnormal end leaves the state empty and gives the error's text.
std::optional<std::string> first_read(App& app, FollowedTranscript& entry, const std::filesystem::path& path) {
  // A file that cannot be opened now (no descriptor left, say) is an error, not
  // an empty transcript.
  if (auto opened = open_regular(path); !opened) return opened.error();
  try {
    if (app.runtime) {
      app.runtime->spawn_blocking([&] { read_transcript(entry.state, path); }).get();
    } else {
      read_transcript(entry.state, path);
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    entry.state = TranscriptState{};
    return std::string(e.what());
  }
}

// Counts a thread of the followed transcripts until it ends.
struct ThreadCount {
  std::shared_ptr<std::atomic<std::size_t>> threads;
  ~ThreadCount() { threads->fetch_sub(1); }
};

// A closed transcript frees hundreds of megabytes at once, often on another
// thread's arena; give them back to the system instead of keeping them for good.
void return_freed_memory() { malloc_trim(0); }

// Watches the transcript and starts its thread, unless every pane closed it
// meanwhile. The caller holds the entry's lock. Without a watch the transcript is
// still shown, only without live updates.
void follow(App& app, const std::string& session_id, const std::shared_ptr<FollowedTranscript>& entry,
            const std::filesystem::path& path, std::chrono::milliseconds quiet,
            const std::shared_ptr<std::atomic<std::size_t>>& threads) {
  auto channel = std::make_shared<EventChannel>();
  // Every event counts alike (what changed is read from the file itself).
  auto on_events = [channel](const std::vector<platform::FileEvent>&) { channel->send(); };
  std::string error;
  std::unique_ptr<platform::Watch> watch;
  try {
    watch = app.platform.watcher->watch(path, false, on_events, &error);
  } catch (const std::exception&) {
    watch.reset();
  }
  if (!watch) return;
  {
    std::lock_guard lock(entry->follow_mutex);
    if (entry->closed) return;  // `watch` ends here: nobody shows the session any more
    entry->watcher = std::move(watch);
    entry->channel = channel;
  }
  threads->fetch_add(1);
  auto started = start_detached([channel, &app, session_id, entry, quiet, threads]() mutable {
    const ThreadCount count{threads};
    watch_transcripts(channel, app, session_id, std::move(entry), quiet);
    return_freed_memory();
  });
  if (!started) threads->fetch_sub(1);  // no thread: shown without live updates, like a failed watch
}

// What an answer read from the file's end showed: turns [from, to) of `file`,
// the last of them (those later lines can still change) also as their text.
struct Shown {
  std::size_t from = 0;
  std::size_t to = 0;
  FileIdentity file;
  std::string open;  // turns [open_from(), to) as written
  std::size_t open_from() const { return std::max(from, to - std::min(to, TurnList::kOpen)); }
};

std::string turns_text(const TurnList& turns, std::size_t from, std::size_t to) {
  RawJson out;
  turns.write(from, to, out);
  return out.joined();
}

// The whole read after an answer from the file's end sends the task list with
// the turns that differ from those shown: the last ones when later lines changed
// them, the new ones, or all of them when the file was replaced meanwhile. The
// caller holds the entry's lock.
void read_after_tail(App& app, const std::string& session_id, FollowedTranscript& entry,
                     const std::filesystem::path& path, const Shown& shown) {
  if (is_closed(entry)) return;  // nobody shows it any more
  try {
    if (auto opened = open_regular(path); !opened) throw std::runtime_error(opened.error());
    read_transcript(entry.state, path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane: %s could not be read: %s\n", path.c_str(), e.what());
    entry.state = TranscriptState{};
    entry.path.reset();  // the next open tries again
    return;
  }
  const std::size_t count = entry.state.turns.size();
  std::size_t from = std::min(shown.from, count);
  if (entry.state.file == shown.file && count >= shown.to) {
    from = shown.open_from();
    if (turns_text(entry.state.turns, from, shown.to) == shown.open) from = shown.to;
  }
  try {
    app.platform.events->emit_raw(events::kTranscriptUpdate,
                                  write_transcript_update(transcript_update(session_id, entry.state, entry.path, from)),
                                  platform::EventTarget::all());
  } catch (const std::exception&) {
    // Lost: the task list comes with the next update, or by reopening.
  }
}

// The whole read yields to every other thread of the machine: the page draws
// the turns answered, and stays fluid, while it runs on the same cores.
constexpr int kWholeReadNice = 19;

// The first open of a long transcript for its last `last` turns: answered from
// the file's end, the whole read after on a thread of its own, while `loading`
// holds back every other answer and the follower. None when the transcript is
// short or its end cannot be read (it is then read whole at once). The caller
// holds the entry's lock in `lock`, and gets it released when answered.
std::optional<RawResult> open_at_tail(App& app, const std::string& session_id,
                                      const std::shared_ptr<FollowedTranscript>& entry,
                                      const std::filesystem::path& path, std::size_t last, std::uint64_t tail_from,
                                      std::chrono::milliseconds quiet,
                                      const std::shared_ptr<std::atomic<std::size_t>>& threads,
                                      std::unique_lock<std::mutex>& lock) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size < tail_from || last == 0) return std::nullopt;
  std::optional<TranscriptTail> tail;
  try {
    const auto read = [&] { return read_transcript_tail(path, last); };
    tail = app.runtime ? app.runtime->spawn_blocking(read).get() : read();
  } catch (const std::exception&) {
    tail.reset();
  }
  if (!tail || !tail->state.file) return std::nullopt;
  entry->path = path;
  if (tail->whole) {
    entry->state = std::move(tail->state);
    follow(app, session_id, entry, path, quiet, threads);
    const std::size_t count = entry->state.turns.size();
    return transcript_update(session_id, entry->state, entry->path, count > last ? count - last : 0);
  }
  // Only the whole can tell the task list: it comes with the update after.
  tail->state.tasks.clear();
  tail->state.tasks_at.reset();
  Shown shown{tail->state.turns.first(), tail->state.turns.size(), *tail->state.file, {}};
  shown.open = turns_text(tail->state.turns, shown.open_from(), shown.to);
  RawResult answer = transcript_update(session_id, tail->state, entry->path, shown.from);
  entry->loading = true;
  // Watched from before the whole read: what is appended meanwhile is read after it.
  follow(app, session_id, entry, path, quiet, threads);
  lock.unlock();
  const auto rest = [&app, session_id, entry, path, shown](bool aside) {
    if (aside) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWholeReadNice);
    std::unique_lock held(entry->mutex);
    read_after_tail(app, session_id, *entry, path, shown);
    entry->loading = false;
    entry->loaded.notify_all();
  };
  threads->fetch_add(1);
  const auto started = start_detached([rest, threads] {
    const ThreadCount count{threads};
    rest(true);
  });
  if (!started) {
    threads->fetch_sub(1);
    rest(false);  // no thread left: read before answering
  }
  return answer;
}

}  // namespace

void EventChannel::send() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  ++pending_;
  last_ = std::chrono::steady_clock::now();
  cv_.notify_all();
}

void EventChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  cv_.notify_all();
}

bool EventChannel::receive() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return pending_ > 0 || closed_; });
  if (pending_ == 0) return false;
  pending_ = 0;
  return true;
}

void EventChannel::wait_quiet(std::chrono::milliseconds quiet) {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    const auto deadline = last_ + quiet;
    if (!cv_.wait_until(lock, deadline, [&] { return pending_ > 0 || closed_; })) return;
    pending_ = 0;  // a later message moved the deadline; `last_` holds its time
  }
}

Transcripts::Transcripts()
    : page_opens_([this](const std::string& session_id) { transcript_close(*this, session_id); }) {}

std::size_t Transcripts::users(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  const auto it = map_.find(session_id);
  return it == map_.end() ? 0 : it->second.users;
}

RawResult transcript_open(App& app, Transcripts& transcripts, const std::string& session_id, const std::string& cwd,
                          const std::filesystem::path& claude_folder, const TurnWindow& window) {
  if (auto valid = check_session_id(session_id); !valid) return std::unexpected(valid.error());
  if (window.before) {
    std::shared_ptr<FollowedTranscript> entry;
    {
      std::lock_guard lock(transcripts.mutex_);
      const auto it = transcripts.map_.find(session_id);
      if (it == transcripts.map_.end() || !it->second.entry) return std::unexpected(kNotOpen);
      entry = it->second.entry;
    }
    std::unique_lock lock(entry->mutex);
    entry->loaded.wait(lock, [&] { return !entry->loading; });
    const std::size_t to = std::min(*window.before, entry->state.turns.size());
    const std::size_t from = window.last && *window.last < to ? to - *window.last : 0;
    return transcript_update(session_id, entry->state, entry->path, from, to);
  }
  // The entry is in the map from the first moment, so a second pane joins it (and
  // waits for its first read) and a close during that read is counted.
  std::shared_ptr<FollowedTranscript> entry;
  {
    std::lock_guard lock(transcripts.mutex_);
    Transcripts::Slot& slot = transcripts.map_[session_id];
    if (!slot.entry) slot.entry = std::make_shared<FollowedTranscript>();
    ++slot.users;
    entry = slot.entry;
  }
  std::unique_lock lock(entry->mutex);
  entry->loaded.wait(lock, [&] { return !entry->loading; });
  // Not located yet (or not there when first asked): look again at every open.
  if (!entry->path && !is_closed(*entry)) {
    if (auto found = find_transcript(session_id, cwd, claude_folder)) {
      if (window.last) {
        if (auto answer = open_at_tail(app, session_id, entry, *found, *window.last, transcripts.tail_from,
                                       transcripts.quiet_period, transcripts.threads_, lock))
          return std::move(*answer);
      }
      if (auto failure = first_read(app, *entry, *found)) return std::unexpected(*failure);
      entry->path = *found;
      follow(app, session_id, entry, *found, transcripts.quiet_period, transcripts.threads_);
    }
  }
  const std::size_t count = entry->state.turns.size();
  const std::size_t from = window.last && *window.last < count ? count - *window.last : 0;
  return transcript_update(session_id, entry->state, entry->path, from);
}

RawResult transcript_open(App& app, Transcripts& transcripts, const std::string& session_id, const std::string& cwd,
                          const TurnWindow& window) {
  return transcript_open(app, transcripts, session_id, cwd, claude_dir(), window);
}

CommandResult transcript_close(Transcripts& transcripts, const std::string& session_id) {
  std::unique_ptr<platform::Watch> watch;
  std::shared_ptr<EventChannel> channel;
  {
    std::lock_guard lock(transcripts.mutex_);
    const auto it = transcripts.map_.find(session_id);
    if (it == transcripts.map_.end()) return json(nullptr);
    if (--it->second.users > 0) return json(nullptr);
    const std::shared_ptr<FollowedTranscript> entry = std::move(it->second.entry);
    transcripts.map_.erase(it);
    std::lock_guard follow_lock(entry->follow_mutex);
    entry->closed = true;
    watch = std::move(entry->watcher);
    channel = std::move(entry->channel);
  }
  // Ending the watch first guarantees no event is sent after the channel closed.
  watch.reset();
  if (channel) channel->close();
  return_freed_memory();
  return json(nullptr);
}

RawJson transcript_update(const std::string& session_id, const TranscriptState& state,
                          const std::optional<std::filesystem::path>& path, std::size_t from, std::size_t to) {
  RawJson out;
  std::string head = "{\"sessionId\":" + dump_compact(json(session_id));
  head += ",\"from\":" + std::to_string(from) + ",\"turns\":[";
  out.add(std::move(head));
  state.turns.write(from, to, out);
  std::string tail = "],\"tasks\":[";
  for (std::size_t i = 0; i < state.tasks.size(); ++i) {
    if (i > 0) tail += ',';
    append_task_json(tail, state.tasks[i]);
  }
  tail += "],\"tasksAt\":";
  tail += state.tasks_at ? dump_compact(json(*state.tasks_at)) : "null";
  tail += ",\"found\":";
  tail += path ? "true}" : "false}";
  out.add(std::move(tail));
  return out;
}

std::string write_transcript_update(const RawJson& update) { return update.joined(); }

void watch_transcripts(std::shared_ptr<EventChannel> channel, App& app, std::string session_id,
                       std::shared_ptr<FollowedTranscript> entry, std::chrono::milliseconds quiet) {
  while (channel->receive()) {
    channel->wait_quiet(quiet);
    std::unique_lock lock(entry->mutex);
    entry->loaded.wait(lock, [&] { return !entry->loading; });
    if (!entry->path) return;
    const ReadOutcome outcome = read_transcript(entry->state, *entry->path);
    if (outcome.changed) {
      // Emitted under the entry's lock, so updates leave in the order they were read.
      try {
        app.platform.events->emit_raw(
            events::kTranscriptUpdate,
            write_transcript_update(transcript_update(session_id, entry->state, entry->path, outcome.from)),
            platform::EventTarget::all());
      } catch (const std::exception&) {
        // A lost update is caught up by the next one's turns, or by reopening.
      }
    } else {
      std::lock_guard follow_lock(entry->follow_mutex);
      if (!entry->watcher) return;
    }
  }
}

}  // namespace korvane
