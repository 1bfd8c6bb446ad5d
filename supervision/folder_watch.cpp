#include "supervision/folder_watch.h"

#include <algorithm>

#include "app/events.h"
#include "base/atomic_write.h"
#include "base/text.h"
#include "supervision/shared_folder.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFocusFreshMs = 10'000;
const char* const kParts[] = {"sessions", "queue", "artifacts", "requests"};

}  // namespace

std::chrono::steady_clock::time_point batch_deadline(std::chrono::steady_clock::time_point first,
                                                     std::chrono::steady_clock::time_point last,
                                                     std::chrono::milliseconds quiet,
                                                     std::chrono::milliseconds longest) {
  return std::min(last + quiet, first + longest);
}

namespace {

// The record's "sessionId" when it is a text.
const std::string* session_id_of(const SessionRecord& record) {
  if (!record.value.is_object()) return nullptr;
  auto id = record.value.find("sessionId");
  return id != record.value.end() && id->is_string() ? &id->get_ref<const std::string&>() : nullptr;
}

}  // namespace

SessionsById sessions_by_id(const SessionListing& records) {
  SessionsById out;
  out.reserve(records.size());
  for (const auto& record : records)
    if (const std::string* id = session_id_of(*record)) out.insert_or_assign(*id, record);
  return out;
}

SessionDiff diff_sessions(SessionsById& previous, const SessionListing& records) {
  SessionsById listing;
  listing.reserve(records.size());
  SessionDiff diff;
  for (const auto& record : records) {
    const std::string* id = session_id_of(*record);
    if (!id) continue;
    const std::string& key = *id;
    auto old = previous.find(key);
    if (old == previous.end() || (old->second != record && old->second->value != record->value)) {
      diff.upsert.push_back(record->value);
    }
    listing.insert_or_assign(key, record);
  }
  for (const auto& [id, record] : previous) {
    if (!listing.contains(id)) diff.remove.push_back(id);
  }
  std::sort(diff.remove.begin(), diff.remove.end());
  previous = std::move(listing);
  return diff;
}

std::uint64_t focus_at(const std::optional<json>& request) {
  if (!request || !request->is_object()) return 0;
  auto at = request->find("at");
  if (at == request->end()) return 0;
  if (at->is_number_unsigned()) return at->get<std::uint64_t>();
  if (at->is_number_integer() && at->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(at->get<std::int64_t>());
  return 0;
}

bool focus_stale(std::uint64_t at, std::uint64_t now) {
  // A request from the future is a clock gone wrong, not one to serve for ever.
  if (at > now) return at - now > kFocusFreshMs;
  return now - at >= kFocusFreshMs;
}

FolderWatch::FolderWatch(FolderWatchContext ctx) : ctx_(std::move(ctx)) {}

FolderWatch::~FolderWatch() {
  stop();
  if (ctx_.snapshot_parts && watch_) ctx_.snapshot_parts->unfollow(ctx_.korvane_dir);
  watch_.reset();
}

bool FolderWatch::start() {
  // The session ids in it are the user's business alone: the folders are made
  // private, and tightened when the plugin made them readable to others.
  (void)make_private_folder(ctx_.korvane_dir);
  (void)make_private_folder(ctx_.korvane_dir / "sessions");
  if (!ctx_.watcher) return false;
  watch_ = ctx_.watcher->watch(ctx_.korvane_dir, true, [this](const auto& events) { note(events); });
  if (!watch_) return false;
  last_focus_at_ = focus_at(read_json_file(ctx_.korvane_dir / "focus.json"));
  if (ctx_.follow_sessions) ctx_.follow_sessions();
  if (ctx_.snapshot_parts) ctx_.snapshot_parts->follow(ctx_.korvane_dir, *ctx_.watcher);
  // The starting state only: no copies of the records for a delta nobody gets.
  previous_ = sessions_by_id(listed_sessions());
  return true;
}

void FolderWatch::note(const std::vector<platform::FileEvent>& events) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  SnapshotParts* parts = ctx_.snapshot_parts;
  for (const auto& event : events) {
    if (event.kind == platform::FileEvent::Kind::overflow) {
      if (parts) parts->changed_all();
      everything_ = true;
      continue;
    }
    // The first component below the shared folder, matched as given (no links resolved).
    auto rel = event.path.lexically_relative(ctx_.korvane_dir);
    if (parts && rel == ".") parts->unfollow(ctx_.korvane_dir);  // the folder itself went: the watch is over
    if (rel.empty() || rel == "." || *rel.begin() == "..") continue;
    if (parts) parts->changed(rel.begin()->native());
    if (names_.size() < kMaxNames) {
      names_.insert(lossy_utf8(rel.begin()->string()));
    } else {
      everything_ = true;
    }
  }
  // Every item, even one that names nothing, starts or extends a batch.
  if (!pending_) first_event_ = now;
  pending_ = true;
  last_event_ = now;
  cv_.notify_all();
}

json FolderWatch::run_pass(const std::set<std::string>& names) {
  json delta = json::object();
  const fs::path& kd = ctx_.korvane_dir;
  if (names.contains("sessions")) {
    auto diff = diff_sessions(previous_, listed_sessions());
    if (!diff.upsert.empty() || !diff.remove.empty()) {
      delta["sessions"] = {{"upsert", diff.upsert}, {"remove", diff.remove}};
    }
  }
  if (names.contains("queue")) delta["queues"] = read_queues(kd / "queue");
  if (names.contains("artifacts")) delta["artifacts"] = read_artifacts(kd / "artifacts");
  if (names.contains("requests")) delta["requests"] = read_requests(kd / "requests");
  if (!delta.empty() && ctx_.events) ctx_.events->emit(events::kDelta, delta);
  check_focus();
  return delta;
}

const SessionListing& FolderWatch::listed_sessions() {
  static const SessionListing kNone;
  listed_ = ctx_.list_sessions ? ctx_.list_sessions() : nullptr;
  return listed_ ? *listed_ : kNone;
}

void FolderWatch::check_focus() {
  const auto request = read_json_file(ctx_.korvane_dir / "focus.json");
  const std::uint64_t at = focus_at(request);
  if (at <= last_focus_at_ || focus_stale(at, ctx_.clock->wall_ms()) || (ctx_.preview && ctx_.preview())) return;
  const json session = request->value("sessionId", json());
  float_focus_command(ctx_, session.is_string() ? session.get<std::string>() : std::string(), *request);
  last_focus_at_ = at;
}

void FolderWatch::run() {
  while (true) {
    std::set<std::string> names;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return pending_ || stopping_; });
      // The changed records are read once the writes have paused for half the
      // quiet time; the pass then finds them in the session cache and only has
      // to check that they did not change again.
      std::optional<std::chrono::steady_clock::time_point> read_ahead_for;
      while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = batch_deadline(first_event_, last_event_, ctx_.quiet, ctx_.longest_batch);
        if (now >= deadline) break;
        const bool read_ahead =
            ctx_.list_sessions && read_ahead_for != last_event_ && (everything_ || names_.contains("sessions"));
        const auto halfway = last_event_ + ctx_.quiet / 2;
        if (read_ahead && now >= halfway) {
          read_ahead_for = last_event_;
          lock.unlock();
          (void)ctx_.list_sessions();
          lock.lock();
          continue;
        }
        cv_.wait_until(lock, read_ahead ? std::min(halfway, deadline) : deadline);
      }
      if (stopping_) return;
      names.swap(names_);
      if (everything_) names.insert(std::begin(kParts), std::end(kParts));
      everything_ = pending_ = false;
    }
    run_pass(names);
  }
}

void FolderWatch::stop() {
  std::lock_guard lock(mu_);
  stopping_ = true;
  cv_.notify_all();
}

void watch_data_dir(FolderWatchContext ctx) {
  FolderWatch watch(std::move(ctx));
  if (!watch.start()) return;
  watch.run();
}

void float_focus_command(const FolderWatchContext& ctx, const std::string& session_id, const json& focus) {
  if (ctx.float_focus && ctx.float_focus(session_id, focus)) return;
  if (ctx.show_main_window) ctx.show_main_window();
  if (ctx.events) ctx.events->emit_to("main", events::kFocus, focus);
}

}  // namespace korvane
