#include "transcripts/measure.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <tuple>

#include "app/folders.h"
#include "app/session_files.h"
#include "base/file_io.h"
#include "base/json_access.h"
#include "base/os_error.h"
#include "base/text.h"

namespace korvane {
namespace {

constexpr std::uint64_t kAgeLimitMs = 7'776'000'000;  // 90 days
constexpr std::size_t kMaxAnswer = 1000;

bool is_transcript_name(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && name.compare(dot + 1, std::string::npos, "jsonl") == 0;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool earlier(const timespec& a, const timespec& b) {
  return std::tie(a.tv_sec, a.tv_nsec) < std::tie(b.tv_sec, b.tv_nsec);
}

// The whole transcript (no size cap: transcripts grow long), or none when it
// cannot be read or is not a regular file.
std::optional<std::string> read_whole(const std::filesystem::path& path) {
  auto text = read_regular_file(path, std::numeric_limits<std::size_t>::max());
  if (!text) return std::nullopt;
  return std::move(*text);
}

struct Candidate {
  std::filesystem::path path;
  timespec modified{};
};

}  // namespace

std::vector<std::uint64_t> turn_durations(std::string_view text) {
  std::vector<std::uint64_t> durations;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("\"turn_duration\"") == std::string_view::npos) continue;
    const json record = parse_line(line);
    const std::string* subtype = string_member(record, "subtype");
    if (!subtype || *subtype != "turn_duration" || is_true(record, "isSidechain")) continue;
    const json* duration = member(record, "durationMs");
    if (!duration) continue;
    if (duration->is_number_unsigned() || (duration->is_number_integer() && duration->get<std::int64_t>() >= 0)) {
      durations.push_back(duration->get<std::uint64_t>());
    }
  }
  return durations;
}

CommandResult turn_history(History& history, const std::string& cwd, const std::filesystem::path& claude_folder,
                           const Clock& clock) {
  const std::filesystem::path folder = claude_folder / "projects" / project_folder_name(cwd);
  const std::uint64_t now = clock.wall_ms();
  const std::uint64_t limit_ms = now > kAgeLimitMs ? now - kAgeLimitMs : 0;
  const timespec limit{static_cast<time_t>(limit_ms / 1000), static_cast<long>(limit_ms % 1000) * 1'000'000};

  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  std::vector<Candidate> files;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = it->path();
    if (!is_transcript_name(path.filename().string())) continue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (earlier(st.st_mtim, limit)) continue;
    files.push_back({path, st.st_mtim});
  }
  std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
    if (!same_time(a.modified, b.modified)) return earlier(a.modified, b.modified);
    return a.path < b.path;
  });

  std::vector<std::uint64_t> answer;
  {
    std::lock_guard lock(history.mutex);
    for (const Candidate& file : files) {
      auto cached = history.entries.find(file.path);
      if (cached == history.entries.end() || !same_time(cached->second.modified, file.modified)) {
        const auto text = read_whole(file.path);
        ++history.files_read;
        History::Entry entry;
        entry.modified = file.modified;
        // An unreadable or non-UTF-8 file counts as empty until it changes.
        if (text && is_valid_utf8(*text)) entry.durations = turn_durations(*text);
        cached = history.entries.insert_or_assign(file.path, std::move(entry)).first;
      }
      answer.insert(answer.end(), cached->second.durations.begin(), cached->second.durations.end());
    }
  }
  if (answer.size() > kMaxAnswer) answer.erase(answer.begin(), answer.end() - kMaxAnswer);
  return json(answer);
}

CommandResult turn_history(App& app, History& history, const std::string& cwd) {
  return turn_history(history, cwd, claude_dir(), *app.clock);
}

}  // namespace korvane
