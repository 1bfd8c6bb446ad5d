#include "supervision/queue_move.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "app/session_files.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/os_error.h"
#include "base/rewrite.h"
#include "base/text.h"
#include "supervision/queue_files.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

using Fail = std::unexpected<std::string>;

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A queue file: none when there is none; an error when one is there that cannot
// be read as JSON (the move then leaves both sessions as they are).
std::expected<std::optional<json>, std::string> read_queue(const fs::path& path) {
  auto text = read_regular_file_if_any(path);
  if (!text) return Fail(path.string() + ": " + text.error());
  if (!*text) return std::optional<json>();
  json value = is_valid_utf8(**text) ? parse_json(**text) : json(json::value_t::discarded);
  if (value.is_discarded()) return Fail(path.string() + " could not be read as JSON");
  return std::optional<json>(std::move(value));
}

const json& items_of(const std::optional<json>& queue) {
  static const json none;
  if (!queue || !queue->is_object()) return none;
  auto it = queue->find("items");
  return it == queue->end() ? none : *it;
}

std::string entry_id(const json& entry) {
  if (!entry.is_object()) return {};
  auto id = entry.find("id");
  return id != entry.end() && id->is_string() ? id->get<std::string>() : std::string();
}

}  // namespace

std::vector<json> merge_sent_entries(std::vector<json> entries, const std::vector<std::string>& queued_ids) {
  sort_by_at(entries);
  // A record copied twice (a move cut short and run again) is kept once.
  std::vector<json> unique;
  std::set<std::string> seen;
  for (auto& entry : entries) {
    if (seen.insert(dump_compact(entry)).second) unique.push_back(std::move(entry));
  }
  const std::set<std::string> queued(queued_ids.begin(), queued_ids.end());
  // The newest kSentLogKeep, and every record of an item still queued: dropping
  // one would make that item due again.
  std::vector<bool> keep(unique.size(), false);
  std::size_t newest = 0;
  for (std::size_t i = unique.size(); i-- > 0;) {
    if (newest < kSentLogKeep) {
      keep[i] = true;
      ++newest;
    } else if (queued.contains(entry_id(unique[i]))) {
      keep[i] = true;
    }
  }
  std::vector<json> out;
  for (std::size_t i = 0; i < unique.size(); ++i) {
    if (keep[i]) out.push_back(std::move(unique[i]));
  }
  return out;
}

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
  const fs::path from_sent = folder / (f + ".sent.json");
  const fs::path to_sent = folder / (t + ".sent.json");

  auto source = read_queue(from_queue);
  if (!source) return Fail(source.error());
  const bool has_sent = exists_no_follow(from_sent);
  // The target's log is rewritten whole: one that exists but cannot be read is
  // kept rather than replaced by the source's entries alone.
  if (has_sent && exists_no_follow(to_sent) && !read_json_file(to_sent)) {
    return Fail(to_sent.string() + " could not be read, leaving it untouched");
  }
  // The target's queue is replaced or rewritten below: one that cannot be read
  // as a queue is kept for the user first.
  auto target = read_for_rewrite(to_queue, [](const json& value) { return value.is_object(); });
  if (!target) return Fail(target.error());

  // The sent log goes first and the source's log is removed last: at every
  // instant the source's items have their records beside them (an item without
  // its record would be sent again).
  if (has_sent) {
    std::vector<json> entries = read_sent_log(folder, f);
    for (auto& entry : read_sent_log(folder, t)) entries.push_back(std::move(entry));
    std::vector<std::string> queued = item_ids(items_of(*source));
    for (auto& id : item_ids(items_of(*target))) queued.push_back(std::move(id));
    json log = json::object();
    log["sent"] = merge_sent_entries(std::move(entries), queued);
    log["v"] = 1;
    if (auto written = write_json_atomic(to_sent, log); !written)
      return Fail(to_sent.string() + ": " + written.error());
  }

  if (*source) {
    if (!*target) {
      if (std::rename(from_queue.c_str(), to_queue.c_str()) != 0) {
        return Fail(from_queue.string() + ": " + last_os_error());
      }
    } else {
      json merged = **target;
      if (!merged.is_object()) merged = json::object();
      json& items = merged["items"];
      if (!items.is_array()) items = json::array();
      for (auto& item : items_missing_from(items_of(*source), item_ids(items))) items.push_back(std::move(item));
      merged["updatedAt"] = now_ms();
      if (auto written = write_json_atomic(to_queue, merged); !written) {
        return Fail(to_queue.string() + ": " + written.error());
      }
      std::error_code ec;
      fs::remove(from_queue, ec);
    }
  }
  if (has_sent) {
    std::error_code ec;
    fs::remove(from_sent, ec);
  }
  return {};
}

bool move_queue_or_log(const fs::path& folder, const std::string& from, const std::string& to) {
  auto moved = queue_move_in(folder, from, to);
  if (!moved) {
    std::fprintf(stderr, "the queue of %s stays with it; it could not be moved to %s: %s\n", from.c_str(), to.c_str(),
                 moved.error().c_str());
  }
  return moved.has_value();
}

std::vector<std::string> repair_split_queue_moves(const fs::path& folder) {
  std::vector<std::string> repaired;
  // Sent logs left without their queue, and the queues of the folder.
  std::vector<std::string> orphans, queues;
  FolderScan scan(folder);
  scan.each([&](const std::string& name) {
    if (name.starts_with('.') || !name.ends_with(".json")) return;
    if (name.ends_with(".sent.json")) {
      const std::string id = name.substr(0, name.size() - 10);
      if (is_valid_session_id(id) && !exists_no_follow(folder / (id + ".json"))) orphans.push_back(id);
    } else {
      const std::string id = name.substr(0, name.size() - 5);
      if (is_valid_session_id(id)) queues.push_back(id);
    }
  });
  // A merge cut before the source was removed: every item of the source stands
  // in another queue already. Finishing the move takes each item once.
  std::vector<std::pair<std::string, std::vector<std::string>>> listed;
  for (const std::string& queue_id : queues) {
    auto queue = read_queue(folder / (queue_id + ".json"));
    if (queue && *queue) listed.emplace_back(queue_id, item_ids(items_of(*queue)));
  }
  for (const auto& [from, ids] : listed) {
    if (ids.empty()) continue;
    for (const auto& [to, has] : listed) {
      if (to == from || !std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
            return std::find(has.begin(), has.end(), id) != has.end();
          })) {
        continue;
      }
      if (move_queue_or_log(folder, from, to)) {
        std::fprintf(stderr, "the queue of %s was merged into %s's already; a cut move was finished\n", from.c_str(),
                     to.c_str());
        repaired.push_back(to);
      }
      break;
    }
  }
  if (orphans.empty()) return repaired;
  for (const std::string& queue_id : queues) {
    std::lock_guard lock(queue_lock(folder, queue_id));
    auto queue = read_queue(folder / (queue_id + ".json"));
    if (!queue || !*queue) continue;
    const std::vector<std::string> ids = item_ids(items_of(*queue));
    if (ids.empty()) continue;
    std::vector<json> own = read_sent_log(folder, queue_id);
    std::vector<json> found;
    for (const std::string& orphan : orphans) {
      // An orphan's records of this queue's items that its own log lacks: a
      // move cut between the queue and its sent log.
      for (json& entry : read_sent_log(folder, orphan)) {
        const std::string id = entry_id(entry);
        if (id.empty() || std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
        if (std::find(own.begin(), own.end(), entry) != own.end()) continue;
        found.push_back(std::move(entry));
      }
    }
    if (found.empty()) continue;
    const fs::path sent = folder / (queue_id + ".sent.json");
    if (exists_no_follow(sent) && !read_json_file(sent)) {
      std::fprintf(stderr, "%s could not be read; its queue's sent records were not restored\n", sent.c_str());
      continue;
    }
    const std::size_t restored = found.size();
    for (auto& entry : own) found.push_back(std::move(entry));
    json log = json::object();
    log["sent"] = merge_sent_entries(std::move(found), ids);
    log["v"] = 1;
    if (auto written = write_json_atomic(sent, log); !written) {
      std::fprintf(stderr, "%s: the sent records of a cut queue move were not restored: %s\n", sent.c_str(),
                   written.error().c_str());
      continue;
    }
    std::fprintf(stderr, "%s: %zu sent record(s) restored after a cut queue move\n", sent.c_str(), restored);
    repaired.push_back(queue_id);
  }
  return repaired;
}

}  // namespace korvane
