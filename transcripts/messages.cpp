#include "transcripts/messages.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>
#include <unordered_map>

#include "app/folders.h"
#include "app/session_files.h"
#include "base/json_access.h"
#include "base/text.h"
#include "transcripts/open_file.h"

namespace korvane {
namespace {

constexpr std::uint64_t kWeekMs = 604'800'000;
constexpr std::uint64_t kRecentWorkMs = 43'200'000;
constexpr std::uint64_t kWorkGapMs = 20'000;
constexpr std::size_t kMaxMessages = 3000;
constexpr std::size_t kTextChars = 800;
constexpr std::size_t kLabelChars = 80;
constexpr std::size_t kReadBuffer = 8192;

std::uint64_t minus_floor0(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The text after `marker` up to the next double quote (or the end).
std::optional<std::string_view> attribute(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + marker.size();
  const std::size_t end = text.find('"', start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// A delivery of a cross-session message names its sender's address and name; the
// name resolves recipients later. Found by text search, the attributes standing
// JSON-escaped in the line.
void learn_sender(TrafficCache& cache, std::string_view line) {
  static constexpr std::string_view kMarker = "cross-session-message from=";
  if (line.find("cross-session-message") == std::string_view::npos) return;
  const std::size_t at = line.find(kMarker);
  if (at == std::string_view::npos) return;
  std::string tail;
  const std::string_view rest = line.substr(at);
  tail.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '"') continue;
    tail.push_back(rest[i]);
  }
  const auto address = attribute(tail, "from=\"");
  const auto name = attribute(tail, "from-name=\"");
  if (address && name) cache.names[std::string(*address)] = std::string(*name);
}

// The last path segment: the text after the last "/", the whole value without one.
std::string last_segment(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string work_label(const json& use, const std::string& name) {
  const json* input = member(use, "input");
  if (!input || !input->is_object()) return name;
  if (const std::string* description = string_member(*input, "description")) return *description;
  if (const std::string* file = string_member(*input, "file_path")) return last_segment(*file);
  if (const std::string* path = string_member(*input, "path")) return last_segment(*path);
  if (const std::string* pattern = string_member(*input, "pattern")) return *pattern;
  return name;
}

void find_tool_uses(TrafficCache& cache, ScannedTranscript& scanned, const std::string& session_id,
                    std::string_view line) {
  if (line.find("\"tool_use\"") == std::string_view::npos) return;
  const json record = parse_line(line);
  const std::string* timestamp = string_member(record, "timestamp");
  if (!timestamp) return;
  const auto parsed = parse_rfc3339_ms(*timestamp);
  if (!parsed) return;
  const std::uint64_t at = *parsed < 0 ? 0 : static_cast<std::uint64_t>(*parsed);
  const json* content = member_at(record, {"message", "content"});
  if (!content || !content->is_array()) return;

  for (const json& use : *content) {
    const std::string* type = string_member(use, "type");
    const std::string* name = string_member(use, "name");
    const std::string* id = string_member(use, "id");
    const json* input = member(use, "input");
    const std::string* to = input ? string_member(*input, "to") : nullptr;
    if (!type || *type != "tool_use" || !name || *name != "SendMessage" || !id || !to) continue;
    AgentMessage message;
    message.id = *id;
    message.at = at;
    message.from = session_id;
    message.to = *to;
    if (const std::string* summary = string_member(*input, "summary")) message.summary = *summary;
    if (const json* text = member(*input, "message")) {
      message.text =
          take_chars(text->is_string() ? text->get_ref<const std::string&>() : dump_compact(*text), kTextChars);
    }
    if (!scanned.seen.insert(*id).second) continue;
    message.seq = ++cache.seq;
    scanned.messages.push_back(std::move(message));
  }

  for (const json& use : *content) {
    const std::string* type = string_member(use, "type");
    const std::string* name = string_member(use, "name");
    if (!type || *type != "tool_use" || !name || *name == "SendMessage" || name->ends_with("__progress")) continue;
    if (!scanned.work.empty() && minus_floor0(at, scanned.work.back().at) < kWorkGapMs) continue;
    WorkEntry entry;
    entry.at = at;
    entry.session = session_id;
    entry.label = take_chars(work_label(use, *name), kLabelChars);
    entry.seq = ++cache.seq;
    scanned.work.push_back(std::move(entry));
  }
}

// Reads the complete lines appended since the last scan. A shorter file, or another
// file under the same name, is read from its start (what was found stays, and
// messages already stored are not stored twice). A line that is not valid UTF-8 is
// passed over; a read error stops before the unread lines, to be met again later.
void scan_file(TrafficCache& cache, ScannedTranscript& scanned, const std::filesystem::path& path,
               const std::string& session_id) {
  auto file = OpenFile::open(path);
  if (!file) return;
  if ((scanned.file && *scanned.file != file->identity()) || file->size() < scanned.offset) scanned.offset = 0;
  scanned.file = file->identity();

  std::array<char, kReadBuffer> buffer;
  std::string carry;  // the start of a line whose newline has not been read yet
  std::uint64_t read_pos = scanned.offset;
  for (;;) {
    const auto got = file->read_at(read_pos, buffer.data(), buffer.size());
    if (!got || *got == 0) return;
    read_pos += *got;
    const std::size_t scan_from = carry.size();
    carry.append(buffer.data(), *got);
    std::size_t start = 0;
    for (std::size_t nl = carry.find('\n', scan_from); nl != std::string::npos; nl = carry.find('\n', start)) {
      const std::string_view line(carry.data() + start, nl - start);
      scanned.offset += line.size() + 1;
      if (is_valid_utf8(line)) {
        learn_sender(cache, line);
        find_tool_uses(cache, scanned, session_id, line);
      }
      start = nl + 1;
    }
    carry.erase(0, start);
  }
}

std::uint64_t updated_at(const json& record) {
  const json* value = member(record, "updatedAt");
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return 0;
}

// A "uds:" address names a peer socket; Claude Code's session file of the same
// stem, or a delivery seen from that address, tells whose it is.
std::string resolve_recipient(const TrafficCache& cache, const std::string& to,
                              const std::filesystem::path& claude_folder) {
  if (!to.starts_with("uds:")) return to;
  const std::string segment = last_segment(to.substr(4));
  const std::string stem = segment.ends_with(".sock") ? segment.substr(0, segment.size() - 5) : std::string();
  if (const auto file = read_json_file(claude_folder / "sessions" / (stem + ".json"))) {
    if (const std::string* session_id = string_member(*file, "sessionId")) return *session_id;
  }
  if (const auto name = cache.names.find(to); name != cache.names.end()) return name->second;
  return to;
}

ordered_json write_message(const AgentMessage& message) {
  ordered_json out = ordered_json::object();
  out["id"] = message.id;
  out["at"] = message.at;
  out["from"] = message.from;
  out["to"] = message.to;
  out["summary"] = message.summary ? ordered_json(*message.summary) : ordered_json(nullptr);
  out["text"] = message.text;
  return out;
}

ordered_json write_work(const WorkEntry& entry) {
  ordered_json out = ordered_json::object();
  out["at"] = entry.at;
  out["session"] = entry.session;
  out["label"] = entry.label;
  return out;
}

ordered_json empty_answer() {
  ordered_json out = ordered_json::object();
  out["seq"] = 0;
  out["messages"] = ordered_json::array();
  out["work"] = ordered_json::array();
  return out;
}

}  // namespace

TrafficCache& traffic_cache() {
  static TrafficCache* cache = new TrafficCache();  // lives until the process ends
  return *cache;
}

ordered_json scan_messages(TrafficCache& cache, std::uint64_t after, const std::vector<json>& records,
                           const std::filesystem::path& claude_folder, const Clock& clock) {
  const std::uint64_t now = clock.wall_ms();
  const std::uint64_t week_limit = minus_floor0(now, kWeekMs);
  std::lock_guard lock(cache.mutex);

  for (const json& record : records) {
    const std::string* session_id = string_member(record, "sessionId");
    const std::string* cwd = string_member(record, "cwd");
    if (!session_id || !cwd || updated_at(record) < week_limit) continue;
    const auto path = find_transcript(*session_id, *cwd, claude_folder);
    if (!path) continue;
    scan_file(cache, cache.files[*path], *path, *session_id);
  }

  std::vector<AgentMessage> messages;
  std::vector<WorkEntry> work;
  const std::uint64_t work_limit = minus_floor0(now, kRecentWorkMs);
  for (const auto& [path, scanned] : cache.files) {
    for (const AgentMessage& m : scanned.messages) {
      if (m.seq > after && m.at >= week_limit) messages.push_back(m);
    }
    for (const WorkEntry& w : scanned.work) {
      if (w.seq > after && w.at >= work_limit) work.push_back(w);
    }
  }
  std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  if (messages.size() > kMaxMessages) messages.erase(messages.begin(), messages.end() - kMaxMessages);
  std::stable_sort(work.begin(), work.end(), [](const auto& a, const auto& b) { return a.at < b.at; });

  std::unordered_map<std::string, std::string> resolved;  // one lookup per address per call
  ordered_json answer = ordered_json::object();
  answer["seq"] = cache.seq;
  ordered_json out_messages = ordered_json::array();
  for (AgentMessage& m : messages) {
    auto it = resolved.find(m.to);
    if (it == resolved.end()) it = resolved.emplace(m.to, resolve_recipient(cache, m.to, claude_folder)).first;
    m.to = it->second;
    out_messages.push_back(write_message(m));
  }
  answer["messages"] = std::move(out_messages);
  ordered_json out_work = ordered_json::array();
  for (const WorkEntry& w : work) out_work.push_back(write_work(w));
  answer["work"] = std::move(out_work);
  return answer;
}

CommandResult agent_traffic(App& app, std::optional<std::uint64_t> after) {
  const Clock& clock = *app.clock;
  auto scan = [&clock, after] {
    const std::filesystem::path claude_folder = claude_dir();
    const std::vector<json> records = session_cache().list(claude_folder, clock);
    return scan_messages(traffic_cache(), after.value_or(0), records, claude_folder, clock);
  };
  // Returned as built, so its members keep their declared order.
  try {
    return app.runtime ? app.runtime->spawn_blocking(scan).get() : scan();
  } catch (const std::exception&) {
    return empty_answer();
  }
}

}  // namespace korvane
