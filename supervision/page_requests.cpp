#include "supervision/page_requests.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/environment.h"
#include "base/ids.h"
#include "base/os_error.h"
#include "base/rewrite.h"
#include "base/text.h"
#include "supervision/queue_files.h"
#include "supervision/queue_move.h"

namespace korvane {
namespace fs = std::filesystem;

namespace {

void preview_line(const char* what, const std::string& session_id, const std::string& text) {
  const std::string line = std::string("[preview] ") + what + " " + take_chars(session_id, 8) + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::expected<void, std::string> write_request(const std::string& session_id, const json& request, const EnvView& env) {
  const fs::path folder = korvane_dir(env) / "fill";
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());
  return write_file_atomic(folder / (session_id + ".json"), dump_compact(request),
                           folder / ("." + session_id + ".json.tmp"));
}

// The ids of the items the page wrote in its last save of each queue file. An
// item the page saved and then removed is not one another writer added, even when
// the page still edits a copy older than that item. Used under the file's queue lock.
std::vector<std::string>& page_saved_ids(const fs::path& path) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::vector<std::string>> saved;
  std::lock_guard lock(mu);
  return saved[path.string()];
}

// Items of the file on disk that the page's copy cannot have seen: not in the
// page's list, not saved by the page before, and created after the version the
// page edited.
std::vector<json> items_added_since(const json& disk, const json& page_queue,
                                    const std::vector<std::string>& page_saved) {
  std::vector<json> added;
  if (!disk.is_object() || !disk.contains("items") || !disk["items"].is_array()) return added;
  const std::int64_t base = page_queue.contains("updatedAt") ? json_time(page_queue["updatedAt"]).value_or(0) : 0;
  // Looked up once per item of the file: sets, so a long queue costs no more than its length.
  std::unordered_set<std::string> known(page_saved.begin(), page_saved.end());
  if (page_queue.contains("items")) {
    for (auto& id : item_ids(page_queue["items"])) known.insert(std::move(id));
  }
  for (const auto& item : disk["items"]) {
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string()) continue;
    const std::string& id = item["id"].get_ref<const std::string&>();
    if (known.contains(id)) continue;
    const auto created = item.contains("createdAt") ? json_time(item["createdAt"]) : std::nullopt;
    if (created && *created > base) added.push_back(item);
  }
  return added;
}

}  // namespace

std::string normalize_name(std::string_view name) {
  const std::string text = lossy_utf8(name);
  std::string out;
  bool gap = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    if (is_white_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text, start, pos - start);
  }
  return out;
}

std::expected<void, std::string> fill_session(const std::string& session_id, const std::string& text,
                                              const EnvView& env) {
  if (auto ok = check_session_id(session_id); !ok) return ok;
  if (env.present("KORVANE_PREVIEW")) {
    preview_line("fill", session_id, text);
    return {};
  }
  return write_request(session_id, json{{"at", now_ms()}, {"text", text}}, env);
}

std::expected<void, std::string> rename_session(const std::string& session_id, const std::string& name,
                                                const EnvView& env) {
  if (auto ok = check_session_id(session_id); !ok) return ok;
  const std::string normalized = normalize_name(name);
  const std::size_t length = char_count(normalized);
  if (length == 0 || length > kMaxSessionName) {
    return std::unexpected(std::string("A name needs 1 to 80 characters."));
  }
  if (env.present("KORVANE_PREVIEW")) {
    preview_line("rename", session_id, normalized);
    return {};
  }
  return write_request(session_id, json{{"args", normalized}, {"at", now_ms()}, {"command", "rename"}}, env);
}

std::expected<void, std::string> queue_save(const std::string& session_id, const json& queue, const EnvView& env) {
  if (env.present("KORVANE_PREVIEW")) return {};
  if (auto ok = check_session_id(session_id); !ok) return ok;
  if (!queue.is_object() && !queue.is_null()) return std::unexpected(std::string("A queue must be a JSON object."));
  // Capped as the other page-state saves are (a queue is prompts, never
  // megabytes), before any copy or merge of it.
  if (!dump_pretty_within(queue, kPageStateLimit)) return std::unexpected(std::string(kPageStateTooLarge));

  const fs::path folder = queue_folder(env);
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());

  const fs::path path = folder / (session_id + ".json");
  std::lock_guard lock(queue_lock(folder, session_id));
  json out = queue.is_null() ? json::object() : queue;
  std::vector<std::string>& page_saved = page_saved_ids(path);
  std::vector<std::string> page_ids = out.contains("items") ? item_ids(out["items"]) : std::vector<std::string>{};
  // A file the plugin or an earlier save left that cannot be read as a queue is
  // kept for the user rather than replaced.
  auto disk = read_for_rewrite(path, [](const json& value) { return value.is_object(); });
  if (!disk) return std::unexpected(disk.error());
  if (*disk) {
    auto added = items_added_since(**disk, out, page_saved);
    if (!added.empty()) {
      json& items = out["items"];
      if (!items.is_array()) items = json::array();
      for (auto& item : items) added.push_back(std::move(item));
      items = json(std::move(added));
    }
  }
  out["v"] = 1;
  out["updatedAt"] = now_ms();
  // Items kept from the file may take it past the cap too.
  auto text = dump_pretty_within(out, kPageStateLimit);
  if (!text) return std::unexpected(std::string(kPageStateTooLarge));
  auto written = write_file_atomic(path, *text, folder / ("." + session_id + ".json.tmp"));
  if (written) page_saved = std::move(page_ids);
  return written;
}
}  // namespace korvane
