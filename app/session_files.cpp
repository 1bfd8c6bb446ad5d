#include "app/session_files.h"

#include <fcntl.h>

#include <algorithm>

#include "app/folders.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/json_access.h"
#include "base/pieces.h"
#include "base/text.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

bool is_ascii_alnum(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// True when the name's extension (the text after its last dot, a leading dot not
// counting as one) is exactly "json".
bool has_json_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

// Anything there, following symbolic links.
// A transcript is a regular file: a FIFO or a device under its name is not one.
bool status_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Visits the entries of a folder in listing order; an entry whose listing fails
// ends the walk. Nothing happens for a folder that cannot be listed.
template <class F>
void for_each_entry(const fs::path& folder, F&& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    visit(*it);
  }
}

}  // namespace

std::string project_folder_name(std::string_view cwd) {
  const std::string text = is_valid_utf8(cwd) ? std::string(cwd) : lossy_utf8(cwd);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    out.push_back(is_ascii_alnum(c) ? static_cast<char>(c) : '-');
  }
  return out;
}

namespace {

// The first <projects>/<entry>/<file> in listing order that is there.
std::optional<fs::path> find_in_any_project(const fs::path& projects, const std::string& file) {
  std::optional<fs::path> found;
  for_each_entry(projects, [&](const fs::directory_entry& entry) {
    if (found) return;
    fs::path candidate = entry.path() / file;
    if (status_readable(candidate)) found = std::move(candidate);
  });
  return found;
}

}  // namespace

std::optional<fs::path> find_transcript(std::string_view session_id, std::string_view cwd, const fs::path& claude_dir) {
  // The id becomes a file name: one with '/' or ".." could name a file elsewhere.
  if (!is_valid_session_id(session_id)) return std::nullopt;
  const std::string file = std::string(session_id) + ".jsonl";
  const fs::path projects = claude_dir / "projects";
  const fs::path direct = projects / project_folder_name(cwd) / file;
  if (status_readable(direct)) return direct;
  return find_in_any_project(projects, file);
}

std::optional<fs::path> find_transcript(std::string_view session_id, std::string_view cwd) {
  return find_transcript(session_id, cwd, claude_dir());
}

std::optional<std::string> transcript_cwd(const fs::path& file) {
  constexpr std::size_t kReadLimit = 64 * 1024;
  auto fd = open_regular(file);
  if (!fd) return std::nullopt;
  std::string head;
  (void)read_to_end(fd->get(), head, kReadLimit);
  std::size_t start = 0;
  while (start < head.size()) {
    const std::size_t nl = head.find('\n', start);
    if (nl == std::string::npos) break;  // a cut last line is not read
    auto line = parse_strict(std::string_view(head).substr(start, nl - start));
    start = nl + 1;
    if (!line || !line->is_object()) continue;
    if (auto it = line->find("cwd"); it != line->end() && it->is_string() && !it->get<std::string>().empty())
      return it->get<std::string>();
  }
  return std::nullopt;
}

bool has_transcript(const json& record, const fs::path& claude_dir) {
  return find_transcript(member_or_empty(record, "sessionId"), member_or_empty(record, "cwd"), claude_dir).has_value();
}

bool has_transcript(const json& record) { return has_transcript(record, claude_dir()); }

namespace {

// Past this many names reported between two listings, the folder is read again whole.
constexpr std::size_t kMostNames = 4096;
// A listing of more record files than this looks at them on several threads.
constexpr std::size_t kRecordsPerThread = 256;

// A record file is a regular file of the folder itself with no other name: a
// link, or a second name of a file elsewhere, is not one.
bool is_record_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// The record `name` of the open folder with the status of the file read.
// Records are objects; `null` is taken as an empty record. None for anything else.
std::optional<std::pair<json, struct stat>> read_record(int folder, const std::string& name) {
  struct stat st {};
  auto value = read_json_in(folder, name.c_str(), &st);
  if (!value || !(value->is_object() || value->is_null())) return std::nullopt;
  return std::pair{std::move(*value), st};
}

std::shared_ptr<const SessionRecord> make_record(json value, bool has_transcript) {
  auto record = std::make_shared<SessionRecord>();
  record->value = std::move(value);
  record->value["hasTranscript"] = has_transcript;
  record->text = dump_compact(record->value);
  return record;
}

}  // namespace

std::shared_ptr<const SessionListing> make_session_listing(std::vector<json> records) {
  auto out = std::make_shared<SessionListing>();
  out->reserve(records.size());
  for (json& value : records) {
    auto record = std::make_shared<SessionRecord>();
    record->text = dump_compact(value);
    record->value = std::move(value);
    out->push_back(std::move(record));
  }
  return out;
}

SessionCache::~SessionCache() {
  std::unique_ptr<platform::Watch> watch;
  {
    std::lock_guard lock(mutex_);
    watch = std::move(watch_);
  }
}

namespace {

// Whether records have their transcript, as has_transcript tells, for many
// records in a row: the project folders looked in are kept open (a few at a
// time), so that the usual look, in the record's own project folder, is one
// status call in it instead of a walk down the whole path.
class TranscriptLooks {
 public:
  explicit TranscriptLooks(const fs::path& claude_dir) : projects_(claude_dir / "projects") {}
  ~TranscriptLooks() { forget(); }
  TranscriptLooks(const TranscriptLooks&) = delete;
  TranscriptLooks& operator=(const TranscriptLooks&) = delete;

  bool found(const json& record) {
    const std::string id = member_or_empty(record, "sessionId");
    if (!is_valid_session_id(id)) return false;
    const std::string file = std::string(id) + ".jsonl";
    struct stat st {};
    const int folder = project(project_folder_name(member_or_empty(record, "cwd")));
    if (folder >= 0 && ::fstatat(folder, file.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) return true;
    return find_in_any_project(projects_, file).has_value();
  }

 private:
  static constexpr std::size_t kMostOpen = 32;

  // The project folder open, or -1 when it cannot be opened.
  int project(const std::string& name) {
    if (const auto it = open_.find(name); it != open_.end()) return it->second;
    if (open_.size() >= kMostOpen) forget();
    const int fd = ::open((projects_ / name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    open_.emplace(name, fd);
    return fd;
  }
  void forget() {
    for (const auto& [name, fd] : open_)
      if (fd >= 0) ::close(fd);
    open_.clear();
  }

  fs::path projects_;
  std::unordered_map<std::string, int> open_;
};

// What a look at one record file found: gone (or never a record), the same
// version as the one held, or a record read afresh. A look touches nothing of
// the cache, so that many files may be looked at on several threads at once.
struct Looked {
  enum class Kind { kGone, kSame, kFresh } kind = Kind::kGone;
  std::shared_ptr<const SessionRecord> record;
  struct stat status {};
  bool has_transcript = false;
};

Looked look_at(int folder, const std::string& name, const struct stat* held, TranscriptLooks& transcripts) {
  if (held) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !is_record_file(st)) return {};
    if (same_file_version(*held, st)) return {.kind = Looked::Kind::kSame};
  }
  // A file not held yet is opened without a look first: the read checks that
  // it is a record file.
  auto read = read_record(folder, name);
  if (!read) return {};
  Looked found{.kind = Looked::Kind::kFresh, .status = read->second};
  found.has_transcript = transcripts.found(read->first);
  found.record = make_record(std::move(read->first), found.has_transcript);
  return found;
}

// Takes what a look found into the cache's entries (its Entry type is deduced):
// false when `name` is no record.
template <class Entries>
bool keep_looked(Entries& entries, const std::string& name, Looked found, std::chrono::steady_clock::time_point now,
                 bool& changed, std::chrono::steady_clock::time_point& next_recheck) {
  switch (found.kind) {
    case Looked::Kind::kGone:
      if (entries.erase(name) > 0) changed = true;
      return false;
    case Looked::Kind::kSame:
      return true;
    case Looked::Kind::kFresh:
      break;
  }
  typename Entries::mapped_type entry;
  entry.record = std::move(found.record);
  entry.status = found.status;
  entry.has_transcript = found.has_transcript;
  entry.checked_at = now;
  if (!entry.has_transcript) next_recheck = std::min(next_recheck, now + SessionCache::kRecheckAfter);
  entries.insert_or_assign(name, std::move(entry));
  changed = true;
  return true;
}

}  // namespace

bool SessionCache::refresh(int folder, const std::string& name, const fs::path& claude_dir, const Clock& clock) {
  const auto held = entries_.find(name);
  TranscriptLooks transcripts(claude_dir);
  Looked found = look_at(folder, name, held == entries_.end() ? nullptr : &held->second.status, transcripts);
  return keep_looked(entries_, name, std::move(found), clock.monotonic(), changed_, next_recheck_);
}

void SessionCache::rescan(const fs::path& folder, const fs::path& claude_dir, const Clock& clock) {
  FolderScan scan(folder);
  std::vector<std::string> names;
  scan.each([&](std::string name) {
    if (has_json_extension(name)) names.push_back(std::move(name));
  });
  // Many files (the first listing of a full folder) are looked at on several
  // threads; the entries are only read meanwhile and take the results after.
  std::vector<Looked> found(names.size());
  for_each_piece(names.size(), kRecordsPerThread, [&](std::size_t from, std::size_t to) {
    TranscriptLooks transcripts(claude_dir);
    for (std::size_t i = from; i < to; ++i) {
      const auto held = entries_.find(names[i]);
      found[i] = look_at(scan.fd(), names[i], held == entries_.end() ? nullptr : &held->second.status, transcripts);
    }
  });
  const auto now = clock.monotonic();
  std::vector<std::string> order;
  order.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (keep_looked(entries_, names[i], std::move(found[i]), now, changed_, next_recheck_))
      order.push_back(std::move(names[i]));
  }
  if (order.size() != entries_.size()) {
    const std::unordered_set<std::string> seen(order.begin(), order.end());
    std::erase_if(entries_, [&](const auto& item) { return !seen.contains(item.first); });
  }
  if (order != order_) {
    order_ = std::move(order);
    changed_ = true;
  }
}

void SessionCache::recheck_transcripts(const fs::path& claude_dir, const Clock& clock) {
  const auto now = clock.monotonic();
  // Most listings come before any record is due: the records are not walked then.
  if (now <= next_recheck_) return;
  next_recheck_ = std::chrono::steady_clock::time_point::max();
  for (auto& [name, entry] : entries_) {
    if (entry.has_transcript) continue;
    if (now - entry.checked_at > kRecheckAfter) {
      entry.checked_at = now;
      if (has_transcript(entry.record->value, claude_dir)) {
        entry.has_transcript = true;
        entry.record = make_record(entry.record->value, true);
        changed_ = true;
        continue;
      }
    }
    next_recheck_ = std::min(next_recheck_, entry.checked_at + kRecheckAfter);
  }
}

void SessionCache::publish() {
  auto listing = std::make_shared<SessionListing>();
  listing->reserve(order_.size());
  for (const std::string& name : order_) listing->push_back(entries_.at(name).record);
  listing_ = std::move(listing);
  changed_ = false;
}

std::shared_ptr<const SessionListing> SessionCache::listing(const fs::path& claude_dir, const Clock& clock) {
  const fs::path folder = claude_dir / "korvane" / "sessions";
  std::lock_guard lock(mutex_);
  if (folder != folder_) {
    folder_ = folder;
    entries_.clear();
    order_.clear();
    changed_ = true;
    listed_ = false;
  }
  // A followed folder that went away is watched again once it is back.
  if (watcher_ && followed_folder_ == folder && !changes_->followed()) follow_locked(*watcher_, folder);

  std::unordered_set<std::string> names;
  const bool everything = followed_folder_ != folder || changes_->take(names);
  if (everything) {
    rescan(folder, claude_dir, clock);
  } else if (!names.empty()) {
    const FolderScan dir(folder);
    std::unordered_set<std::string> gone;
    for (const std::string& name : names) {
      if (!has_json_extension(name)) continue;
      const bool known = entries_.contains(name);
      if (refresh(dir.fd(), name, claude_dir, clock)) {
        if (!known) order_.push_back(name);
      } else if (known) {
        gone.insert(name);
      }
    }
    if (!gone.empty()) std::erase_if(order_, [&](const std::string& name) { return gone.contains(name); });
    changed_ = changed_ || !gone.empty();
  }
  recheck_transcripts(claude_dir, clock);
  if (changed_) publish();
  listed_ = true;
  return listing_;
}

std::shared_ptr<const SessionListing> SessionCache::held(const fs::path& claude_dir, const Clock& clock) {
  {
    std::lock_guard lock(mutex_);
    const fs::path folder = claude_dir / "korvane" / "sessions";
    // Before anyone follows the folder: what is held. A folder whose watch
    // failed (or went) is listed as before, by whoever asks.
    if (followed_folder_ != folder) return listed_ && folder_ == folder ? listing_ : nullptr;
  }
  return listing(claude_dir, clock);
}

std::shared_ptr<const SessionListing> SessionCache::fresh(const fs::path& claude_dir, const Clock& clock) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return nullptr;
  const fs::path folder = claude_dir / "korvane" / "sessions";
  if (!listed_ || changed_ || folder_ != folder || followed_folder_ != folder || !changes_->quiet()) return nullptr;
  if (clock.monotonic() > next_recheck_) return nullptr;
  return listing_;
}

std::vector<json> SessionCache::list(const fs::path& claude_dir, const Clock& clock) {
  const auto records = listing(claude_dir, clock);
  std::vector<json> out;
  out.reserve(records->size());
  for (const auto& record : *records) out.push_back(record->value);
  return out;
}

bool SessionCache::Changes::take(std::unordered_set<std::string>& into) {
  std::lock_guard lock(mutex);
  into.swap(names);
  names.clear();
  const bool all = everything || !followed_;
  everything = false;
  return all;
}

bool SessionCache::Changes::followed() {
  std::lock_guard lock(mutex);
  return followed_;
}

bool SessionCache::Changes::quiet() {
  std::lock_guard lock(mutex);
  return followed_ && !everything && names.empty();
}

void SessionCache::Changes::note(const fs::path& folder, const std::vector<platform::FileEvent>& events) {
  std::lock_guard lock(mutex);
  for (const platform::FileEvent& event : events) {
    if (event.kind == platform::FileEvent::Kind::overflow) {
      everything = true;
    } else if (event.path == folder) {
      // The folder itself was removed or moved: what the watch says is over.
      if (event.kind == platform::FileEvent::Kind::removed || event.kind == platform::FileEvent::Kind::renamed) {
        followed_ = false;
        everything = true;
      }
    } else if (event.path.parent_path() == folder) {
      if (names.size() < kMostNames) {
        names.insert(event.path.filename().string());
      } else {
        everything = true;
      }
    }
  }
}

bool SessionCache::follow(platform::FileWatcher& watcher, const fs::path& claude_dir) {
  std::lock_guard lock(mutex_);
  const fs::path folder = claude_dir / "korvane" / "sessions";
  // A second watch of the folder followed would only read every record again.
  if (watcher_ == &watcher && followed_folder_ == folder && changes_->followed()) return true;
  return follow_locked(watcher, folder);
}

bool SessionCache::follow_locked(platform::FileWatcher& watcher, const fs::path& folder) {
  watcher_ = &watcher;
  followed_folder_ = folder;
  // Fresh changes for the new watch: an old watch's late events land in the old ones.
  auto changes = std::make_shared<Changes>();
  auto watch = watcher.watch(folder, false, [changes, folder](const std::vector<platform::FileEvent>& events) {
    changes->note(folder, events);
  });
  if (!watch) return false;
  {
    std::lock_guard changes_lock(changes->mutex);
    changes->followed_ = true;
    changes->everything = true;  // the first listing reads the folder whole
  }
  // The old watch's callback never takes mutex_, so it may end here.
  watch_ = std::move(watch);
  changes_ = std::move(changes);
  return true;
}

SessionCache& session_cache() {
  // Never destroyed: its watch must not outlive the process-wide watcher.
  static SessionCache* cache = new SessionCache;
  return *cache;
}

std::vector<json> list_korvane_sessions() { return session_cache().list(claude_dir(), system_clock()); }

std::vector<json> read_sent_log(const fs::path& folder, std::string_view session_id) {
  if (!is_valid_session_id(session_id)) return {};
  auto value = read_json_file(folder / (std::string(session_id) + ".sent.json"));
  if (!value || !value->is_object()) return {};
  auto it = value->find("sent");
  if (it == value->end() || !it->is_array()) return {};
  return std::vector<json>(it->begin(), it->end());
}

std::vector<QueueFile> list_queue_files(const fs::path& folder) {
  std::vector<QueueFile> out;
  for_each_entry(folder, [&](const fs::directory_entry& entry) {
    const std::string name = lossy_utf8(entry.path().filename().native());
    if (!name.ends_with(".json") || name.ends_with(".sent.json") || name.starts_with('.')) return;
    std::string id = name.substr(0, name.size() - 5);
    auto queue = read_json_file(entry.path());
    if (!queue) return;
    auto sent = read_sent_log(folder, id);
    out.push_back({std::move(id), std::move(*queue), std::move(sent)});
  });
  return out;
}

}  // namespace korvane
