#include "supervision/shared_folder.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders.h"
#include "app/session_files.h"
#include "base/file_io.h"
#include "base/os_error.h"
#include "base/text.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

// The parts of a scan are files of their folder itself (see read_json_in): a
// link put in their place is left out like a file that does not parse.
json read_part(const FolderScan& folder, const std::string& name) {
  auto value = read_json_in(folder.fd(), name.c_str());
  return value ? std::move(*value) : json(json::value_t::discarded);
}

json queues_of(FolderScan& scan) {
  json out = json::object();
  scan.each([&](const std::string& file) {
    const std::string name = lossy_utf8(file);
    // Dot names are the writers' temporary files, never a session's.
    if (name.starts_with('.') || name.size() <= 4 || !std::string_view(name).ends_with(".json")) return;
    std::string id;
    const char* member;
    if (name.size() > 9 && std::string_view(name).ends_with(".sent.json")) {
      id = name.substr(0, name.size() - 10);
      member = "sent";
    } else {
      id = name.substr(0, name.size() - 5);
      member = "queue";
    }
    json value = read_part(scan, file);
    if (value.is_discarded()) return;
    json& entry = out[id];
    if (entry.is_null()) entry = json::object();
    entry[member] = std::move(value);
  });
  return out;
}

json artifacts_of(FolderScan& sessions, const fs::path& artifacts_folder) {
  json out = json::array();
  sessions.each([&](const std::string& session) {
    FolderScan artifacts(sessions, session);
    artifacts.each([&](const std::string& artifact) {
      FolderScan files(artifacts, artifact);
      if (!files.opened()) return;
      json manifest = read_part(files, "manifest.json");
      // Only objects are manifests; null stands for an empty one.
      if (manifest.is_null()) manifest = json::object();
      if (!manifest.is_object()) return;
      manifest["dir"] = lossy_utf8((artifacts_folder / session / artifact).string());
      out.push_back(std::move(manifest));
    });
  });
  return out;
}

json requests_of(FolderScan& scan) {
  json out = json::object();
  scan.each([&](const std::string& file) {
    const std::string name = lossy_utf8(file);
    if (name.size() <= 4 || !std::string_view(name).ends_with(".json")) return;
    json value = read_part(scan, file);
    if (!value.is_discarded()) out[name.substr(0, name.size() - 5)] = std::move(value);
  });
  return out;
}

}  // namespace

json read_queues(const fs::path& folder) {
  FolderScan scan(folder);
  return queues_of(scan);
}

json read_artifacts(const fs::path& artifacts_folder) {
  FolderScan sessions(artifacts_folder);
  return artifacts_of(sessions, artifacts_folder);
}

json read_requests(const fs::path& folder) {
  FolderScan scan(folder);
  return requests_of(scan);
}

namespace {

// The parts' folders, then the sessions folder (see SnapshotParts::sessions_readable).
constexpr std::array<const char*, SnapshotParts::kParts + 1> kPartFolders = {"queue", "artifacts", "requests",
                                                                             "sessions"};
constexpr std::size_t kSessionsLook = SnapshotParts::kParts;
constexpr std::array<std::string_view, SnapshotParts::kParts> kPartEmpty = {"{}", "[]", "{}"};
constexpr std::array<std::string_view, SnapshotParts::kParts> kPartHeads = {
    "],\"queues\":", ",\"artifacts\":", ",\"requests\":"};

// The part `index` of the folder open in `scan` (at `path`), as compact JSON text.
std::string read_part_text(std::size_t index, FolderScan& scan, const fs::path& path) {
  switch (index) {
    case 0:
      return dump_compact(queues_of(scan));
    case 1:
      return dump_compact(artifacts_of(scan, path));
    default:
      return dump_compact(requests_of(scan));
  }
}

// The answer from the records' texts (as the cache keeps them written: the
// listing, held by the first piece, keeps them all alive) and the parts' texts.
RawJson compose_snapshot(const std::shared_ptr<const SessionListing>& records, const SnapshotParts::Texts& parts,
                         const std::vector<std::string>& errors) {
  RawJson snapshot;
  snapshot.add(records, "{\"sessions\":[");
  if (records) {
    for (std::size_t i = 0; i < records->size(); ++i) {
      if (i > 0) snapshot.add(nullptr, ",");
      snapshot.add(nullptr, (*records)[i]->text);
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    snapshot.add(nullptr, kPartHeads[i]);
    snapshot.add(parts[i], *parts[i]);
  }
  if (errors.empty()) {
    snapshot.add(nullptr, "}");
  } else {
    snapshot.add(",\"errors\":" + dump_compact(json(errors)) + "}");
  }
  return snapshot;
}

}  // namespace

void SnapshotParts::follow(const fs::path& korvane_dir, const platform::FileWatcher& watcher) {
  std::lock_guard lock(mutex_);
  folder_ = korvane_dir;
  watcher_ = &watcher;
  // Reads made before the watch stood are not kept.
  for (Part& p : parts_) ++p.version;
}

void SnapshotParts::unfollow(const fs::path& korvane_dir) {
  std::lock_guard lock(mutex_);
  if (folder_ != korvane_dir) return;
  folder_.clear();
  watcher_ = nullptr;
  for (Part& p : parts_) {
    ++p.version;
    p.text.reset();
  }
}

void SnapshotParts::changed(std::string_view name) {
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (name != kPartFolders[i]) continue;
    std::lock_guard lock(mutex_);
    ++parts_[i].version;
    return;
  }
}

void SnapshotParts::changed_all() {
  std::lock_guard lock(mutex_);
  for (Part& p : parts_) ++p.version;
}

bool SnapshotParts::trusted(const fs::path& korvane_dir) {
  std::lock_guard lock(mutex_);
  return watcher_ && folder_ == korvane_dir && watcher_->settled();
}

std::optional<SnapshotParts::Texts> SnapshotParts::current(const fs::path& korvane_dir) {
  std::lock_guard lock(mutex_);
  // The watcher first: once it settled, every change before now has been counted.
  if (!watcher_ || folder_ != korvane_dir || !watcher_->settled()) return std::nullopt;
  Texts texts;
  for (std::size_t i = 0; i < kParts; ++i) {
    if (!parts_[i].text || parts_[i].kept_version != parts_[i].version) return std::nullopt;
    texts[i] = parts_[i].text;
  }
  return texts;
}

std::shared_ptr<const std::string> SnapshotParts::part(const fs::path& korvane_dir, std::size_t index, bool trusted,
                                                       std::uint64_t& version) {
  std::lock_guard lock(mutex_);
  const Part& p = parts_[index];
  version = p.version;
  if (trusted && folder_ == korvane_dir && p.text && p.kept_version == p.version) return p.text;
  return nullptr;
}

void SnapshotParts::keep(const fs::path& korvane_dir, std::size_t index, std::uint64_t version,
                         std::shared_ptr<const std::string> text) {
  std::lock_guard lock(mutex_);
  Part& p = parts_[index];
  if (!watcher_ || folder_ != korvane_dir || p.version != version) return;
  p.text = std::move(text);
  p.kept_version = version;
}

bool SnapshotParts::sessions_readable(const fs::path& korvane_dir) {
  std::uint64_t version = 0;
  if (part(korvane_dir, kSessionsLook, true, version)) return true;
  if (!check_folder_readable(korvane_dir / "sessions")) return false;
  static const auto opens = std::make_shared<const std::string>();
  keep(korvane_dir, kSessionsLook, version, opens);
  return true;
}

SnapshotParts& snapshot_parts() {
  // Never destroyed: the watcher's thread may report to it until the process ends.
  static SnapshotParts* parts = new SnapshotParts;
  return *parts;
}

RawJson load_snapshot(const EnvView& env) {
  const fs::path shared = korvane_dir(env);
  // Each part stands alone: a folder that cannot be opened now leaves its part
  // empty and is named in "errors" (never an empty part passed off as the truth,
  // never the other parts lost with it).
  std::vector<std::string> errors;
  auto failed = [&](const fs::path& path, const std::string& why) {
    errors.push_back(lossy_utf8(path.string()) + ": " + why);
    std::fprintf(stderr, "snapshot: %s\n", errors.back().c_str());
  };
  const fs::path sessions = shared / "sessions";
  const auto sessions_ok = check_folder_readable(sessions);
  if (!sessions_ok) failed(sessions, sessions_ok.error());
  SnapshotParts& kept = snapshot_parts();
  const bool trusted = kept.trusted(shared);
  SnapshotParts::Texts texts;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::uint64_t version = 0;
    texts[i] = kept.part(shared, i, trusted, version);
    if (texts[i]) continue;
    // Each folder is opened once, to be read: only a missing one counts as empty.
    const fs::path path = shared / kPartFolders[i];
    FolderScan scan(path);
    if (!scan.opened()) {
      const bool missing = errno == ENOENT || errno == ENOTDIR;
      if (!missing) failed(path, last_os_error());
      texts[i] = std::make_shared<const std::string>(kPartEmpty[i]);
      // A folder that appears is reported; one that cannot be opened is looked at again.
      if (missing) kept.keep(shared, i, version, texts[i]);
      continue;
    }
    texts[i] = std::make_shared<const std::string>(read_part_text(i, scan, path));
    kept.keep(shared, i, version, texts[i]);
  }
  const auto records = sessions_ok ? session_cache().listing(claude_dir(env), system_clock()) : nullptr;
  return compose_snapshot(records, texts, errors);
}

std::optional<RawJson> held_snapshot(const EnvView& env) {
  const fs::path shared = korvane_dir(env);
  auto texts = snapshot_parts().current(shared);
  if (!texts) return std::nullopt;
  // A sessions folder that cannot be opened is named by the full read.
  if (!snapshot_parts().sessions_readable(shared)) return std::nullopt;
  auto records = session_cache().fresh(claude_dir(env), system_clock());
  if (!records) return std::nullopt;
  return compose_snapshot(records, *texts, {});
}

}  // namespace korvane
