#include "supervision/shared_folder.h"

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
  // Each folder is opened once, to be read: only a missing one counts as empty.
  auto part = [&](const char* folder, const char* empty, auto read) -> std::string {
    const fs::path path = shared / folder;
    FolderScan scan(path);
    if (!scan.opened()) {
      if (errno != ENOENT && errno != ENOTDIR) failed(path, last_os_error());
      return empty;
    }
    return dump_compact(read(scan, path));
  };
  const fs::path sessions = shared / "sessions";
  const auto sessions_ok = check_folder_readable(sessions);
  if (!sessions_ok) failed(sessions, sessions_ok.error());
  const bool sessions_readable = sessions_ok.has_value();
  const std::string queues = part("queue", "{}", [](FolderScan& scan, const fs::path&) { return queues_of(scan); });
  const std::string artifacts = part("artifacts", "[]", artifacts_of);
  const std::string requests =
      part("requests", "{}", [](FolderScan& scan, const fs::path&) { return requests_of(scan); });
  // The session records are kept written by the cache: the answer takes their
  // texts as they stand (the listing, held by the first piece, keeps them all
  // alive); only the other parts are written here.
  RawJson snapshot;
  if (sessions_readable) {
    const auto records = session_cache().listing(claude_dir(env), system_clock());
    snapshot.add(records, "{\"sessions\":[");
    for (std::size_t i = 0; i < records->size(); ++i) {
      if (i > 0) snapshot.add(nullptr, ",");
      snapshot.add(nullptr, (*records)[i]->text);
    }
  } else {
    snapshot.add(nullptr, "{\"sessions\":[");
  }
  std::string rest = "],\"queues\":" + queues + ",\"artifacts\":" + artifacts + ",\"requests\":" + requests;
  if (!errors.empty()) rest += ",\"errors\":" + dump_compact(json(errors));
  snapshot.add(rest + "}");
  return snapshot;
}

}  // namespace korvane
