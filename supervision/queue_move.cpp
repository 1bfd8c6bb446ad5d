#include "supervision/queue_move.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "app/session_files.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/os_error.h"
#include "supervision/queue_files.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

std::expected<void, std::string> queue_move(std::string_view from, std::string_view to, const EnvView& env) {
  return queue_move_in(queue_folder(env), from, to);
}

std::expected<void, std::string> queue_move_in(const fs::path& folder, std::string_view from, std::string_view to) {
  // Both ids name files of the folder: another session's sent log ("<id>.sent")
  // or the folder itself must never be one of them.
  if (!is_valid_session_id(from) || !is_valid_session_id(to) || from == to) {
    return std::unexpected(std::string("bad session id"));
  }
  const std::string f(from), t(to);
  std::scoped_lock lock(queue_lock(folder, f), queue_lock(folder, t));

  const fs::path from_queue = folder / (f + ".json");
  const fs::path to_queue = folder / (t + ".json");
  if (auto source = read_json_file(from_queue)) {
    auto target = read_json_file(to_queue);
    if (!target) {
      if (std::rename(from_queue.c_str(), to_queue.c_str()) != 0) return std::unexpected(last_os_error());
    } else {
      if (!target->is_object()) *target = json::object();
      json& items = (*target)["items"];
      if (!items.is_array()) items = json::array();
      const json source_items = source->is_object() && source->contains("items") ? (*source)["items"] : json();
      for (auto& item : items_missing_from(source_items, item_ids(items))) items.push_back(std::move(item));
      (*target)["updatedAt"] = now_ms();
      if (auto written = write_json_atomic(to_queue, *target); !written) return written;
      std::error_code ec;
      fs::remove(from_queue, ec);
    }
  }

  const fs::path from_sent = folder / (f + ".sent.json");
  const fs::path to_sent = folder / (t + ".sent.json");
  if (exists_no_follow(from_sent)) {
    // The target's log is rewritten whole: one that exists but cannot be read is
    // kept rather than replaced by the source's entries alone.
    if (exists_no_follow(to_sent) && !read_json_file(to_sent)) {
      return std::unexpected(to_sent.string() + " could not be read, leaving it untouched");
    }
    std::vector<json> entries = read_sent_log(folder, f);
    for (auto& entry : read_sent_log(folder, t)) entries.push_back(std::move(entry));
    sort_by_at(entries);
    if (entries.size() > kSentLogKeep) entries.erase(entries.begin(), entries.end() - kSentLogKeep);
    json log = json::object();
    log["sent"] = std::move(entries);
    log["v"] = 1;
    if (auto written = write_json_atomic(to_sent, log); !written) return written;
    std::error_code ec;
    fs::remove(from_sent, ec);
  }
  return {};
}

}  // namespace korvane
