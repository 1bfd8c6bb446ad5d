#include "supervision/shared_folder.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders.h"
#include "app/session_files.h"
#include "base/file_io.h"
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

}  // namespace

json read_queues(const fs::path& folder) {
  json out = json::object();
  FolderScan scan(folder);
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

json read_artifacts(const fs::path& artifacts_folder) {
  json out = json::array();
  FolderScan sessions(artifacts_folder);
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

json read_requests(const fs::path& folder) {
  json out = json::object();
  FolderScan scan(folder);
  scan.each([&](const std::string& file) {
    const std::string name = lossy_utf8(file);
    if (name.size() <= 4 || !std::string_view(name).ends_with(".json")) return;
    json value = read_part(scan, file);
    if (!value.is_discarded()) out[name.substr(0, name.size() - 5)] = std::move(value);
  });
  return out;
}

RawJson load_snapshot(const EnvView& env) {
  const fs::path shared = korvane_dir(env);
  // Each part stands alone: a folder that cannot be opened now leaves its part
  // empty and is named in "errors" (never an empty part passed off as the truth,
  // never the other parts lost with it).
  std::vector<std::string> errors;
  auto readable = [&](const char* folder) {
    const fs::path path = shared / folder;
    auto ok = check_folder_readable(path);
    if (!ok) {
      errors.push_back(lossy_utf8(path.string()) + ": " + ok.error());
      std::fprintf(stderr, "snapshot: %s\n", errors.back().c_str());
    }
    return ok.has_value();
  };
  const bool sessions_readable = readable("sessions");
  const std::string queues = readable("queue") ? dump_compact(read_queues(shared / "queue")) : "{}";
  const std::string artifacts = readable("artifacts") ? dump_compact(read_artifacts(shared / "artifacts")) : "[]";
  const std::string requests = readable("requests") ? dump_compact(read_requests(shared / "requests")) : "{}";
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
