#include "supervision/shared_folder.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "app/folders.h"
#include "app/session_files.h"
#include "base/file_io.h"
#include "base/text.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

template <class F>
void for_each_entry(const fs::path& folder, F&& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    visit(it->path());
  }
}

std::string name_text(const fs::path& path) { return lossy_utf8(path.filename().string()); }

}  // namespace

json read_queues(const fs::path& folder) {
  json out = json::object();
  for_each_entry(folder, [&](const fs::path& path) {
    const std::string name = name_text(path);
    if (name.size() <= 4 || !std::string_view(name).ends_with(".json")) return;
    std::string id;
    const char* member;
    if (name.size() > 9 && std::string_view(name).ends_with(".sent.json")) {
      id = name.substr(0, name.size() - 10);
      member = "sent";
    } else {
      id = name.substr(0, name.size() - 5);
      member = "queue";
    }
    auto value = read_json_file(path);
    if (!value) return;
    json& entry = out[id];
    if (entry.is_null()) entry = json::object();
    entry[member] = std::move(*value);
  });
  return out;
}

json read_artifacts(const fs::path& artifacts_folder) {
  json out = json::array();
  for_each_entry(artifacts_folder, [&](const fs::path& session) {
    for_each_entry(session, [&](const fs::path& artifact) {
      auto manifest = read_json_file(artifact / "manifest.json");
      if (!manifest) return;
      // Only objects are manifests; null stands for an empty one.
      if (manifest->is_null()) *manifest = json::object();
      if (!manifest->is_object()) return;
      (*manifest)["dir"] = lossy_utf8(artifact.string());
      out.push_back(std::move(*manifest));
    });
  });
  return out;
}

json read_requests(const fs::path& folder) {
  json out = json::object();
  for_each_entry(folder, [&](const fs::path& path) {
    const std::string name = name_text(path);
    if (name.size() <= 4 || !std::string_view(name).ends_with(".json")) return;
    if (auto value = read_json_file(path)) out[name.substr(0, name.size() - 5)] = std::move(*value);
  });
  return out;
}

ordered_json load_snapshot(const EnvView& env) {
  const fs::path shared = korvane_dir(env);
  // A folder that cannot be opened now is an error, never an empty snapshot.
  for (const char* folder : {"sessions", "queue", "artifacts", "requests"}) {
    if (auto readable = check_folder_readable(shared / folder); !readable) throw std::runtime_error(readable.error());
  }
  ordered_json snapshot = ordered_json::object();
  ordered_json sessions = ordered_json::array();
  for (const auto& record : session_cache().list(claude_dir(env), system_clock()))
    sessions.push_back(ordered_json(record));
  snapshot["sessions"] = std::move(sessions);
  snapshot["queues"] = read_queues(shared / "queue");
  snapshot["artifacts"] = read_artifacts(shared / "artifacts");
  snapshot["requests"] = read_requests(shared / "requests");
  return snapshot;
}

}  // namespace korvane
