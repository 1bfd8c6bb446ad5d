#include "app/session_files.h"

#include <set>

#include "app/folders.h"
#include "base/ids.h"
#include "base/json_access.h"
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

std::optional<fs::path> find_transcript(std::string_view session_id, std::string_view cwd, const fs::path& claude_dir) {
  // The id becomes a file name: one with '/' or ".." could name a file elsewhere.
  if (!is_valid_session_id(session_id)) return std::nullopt;
  const std::string file = std::string(session_id) + ".jsonl";
  const fs::path projects = claude_dir / "projects";
  const fs::path direct = projects / project_folder_name(cwd) / file;
  if (status_readable(direct)) return direct;
  std::optional<fs::path> found;
  for_each_entry(projects, [&](const fs::directory_entry& entry) {
    if (found) return;
    fs::path candidate = entry.path() / file;
    if (status_readable(candidate)) found = std::move(candidate);
  });
  return found;
}

std::optional<fs::path> find_transcript(std::string_view session_id, std::string_view cwd) {
  return find_transcript(session_id, cwd, claude_dir());
}

bool has_transcript(const json& record, const fs::path& claude_dir) {
  return find_transcript(member_or_empty(record, "sessionId"), member_or_empty(record, "cwd"), claude_dir).has_value();
}

bool has_transcript(const json& record) { return has_transcript(record, claude_dir()); }

std::vector<json> SessionCache::list(const fs::path& claude_dir, const Clock& clock) {
  const fs::path folder = claude_dir / "korvane" / "sessions";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};

  std::lock_guard lock(mutex_);
  std::vector<json> out;
  std::set<fs::path> seen;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (!has_json_extension(path.filename().native())) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    seen.insert(path);

    auto cached = entries_.find(path);
    const bool unchanged = cached != entries_.end() && cached->second.modified.tv_sec == st.st_mtim.tv_sec &&
                           cached->second.modified.tv_nsec == st.st_mtim.tv_nsec &&
                           cached->second.size == static_cast<std::uint64_t>(st.st_size);
    if (!unchanged) {
      auto value = read_json_file(path);
      // Records are objects; `null` is taken as an empty record. Anything else
      // cannot carry `hasTranscript` and is skipped like a file that does not parse.
      if (!value || !(value->is_object() || value->is_null())) {
        if (cached != entries_.end()) entries_.erase(cached);
        continue;
      }
      CachedSession entry;
      entry.has_transcript = has_transcript(*value, claude_dir);
      entry.value = std::move(*value);
      entry.modified = st.st_mtim;
      entry.size = static_cast<std::uint64_t>(st.st_size);
      entry.checked_at = clock.monotonic();
      cached = entries_.insert_or_assign(path, std::move(entry)).first;
    }

    CachedSession& entry = cached->second;
    if (!entry.has_transcript && clock.monotonic() - entry.checked_at > kRecheckAfter) {
      entry.has_transcript = has_transcript(entry.value, claude_dir);
      entry.checked_at = clock.monotonic();
    }
    json record = entry.value;
    record["hasTranscript"] = entry.has_transcript;
    out.push_back(std::move(record));
  }
  std::erase_if(entries_, [&](const auto& item) { return !seen.contains(item.first); });
  return out;
}

SessionCache& session_cache() {
  static SessionCache cache;
  return cache;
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
