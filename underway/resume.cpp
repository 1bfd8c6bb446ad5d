#include "underway/resume.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "app/session_files.h"
#include "base/atomic_write.h"
#include "base/clock.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/json_access.h"
#include "base/os_error.h"
#include "base/text.h"
#include "supervision/queue_files.h"

namespace korvane {
namespace fs = std::filesystem;

bool system_random_bytes(unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::expected<std::string, std::string> new_item_id(RandomBytes random) {
  unsigned char bytes[8];
  // A fixed id would collide with the next one made the same way.
  if (!random(bytes, sizeof bytes)) return std::unexpected(std::string("no random bytes for a new item id"));
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string id = "q_";
  for (unsigned char b : bytes) id += kDigits[b % 36];
  return id;
}

std::expected<void, std::string> enqueue_prompt(std::string_view session_id, std::string_view text,
                                                std::uint64_t time_ms, const EnvView& env, RandomBytes random) {
  return enqueue_prompt_in(queue_folder(env), session_id, text, time_ms, random);
}

std::expected<void, std::string> enqueue_prompt_in(const fs::path& folder, std::string_view session_id,
                                                   std::string_view text, std::uint64_t time_ms, RandomBytes random) {
  if (auto ok = check_session_id(session_id); !ok) return std::unexpected(ok.error());
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());

  const fs::path path = folder / (std::string(session_id) + ".json");
  std::lock_guard lock(queue_lock(folder, session_id));

  // A missing file is an empty queue; one that exists but cannot be read or
  // parsed is left as it is rather than replaced by a queue of one item.
  json queue;
  {
    std::error_code status_ec;
    const auto status = fs::symlink_status(path, status_ec);
    if (fs::exists(status)) {
      auto value = read_json_file(path);
      if (!value) {
        return std::unexpected(path.string() + " could not be read as JSON, leaving it untouched");
      }
      queue = std::move(*value);
    }
  }
  if (!queue.is_object()) queue = json{{"v", 1}, {"paused", false}, {"items", json::array()}};
  if (auto paused = queue.find("paused"); paused != queue.end() && *paused == true) {
    return std::unexpected(std::string("queue paused"));
  }
  json& items = queue["items"];
  if (!items.is_array()) items = json::array();

  auto id = new_item_id(random);
  if (!id) return std::unexpected(id.error());

  json kept = json::array();
  kept.push_back(json{{"createdAt", time_ms}, {"id", *id}, {"runNowAt", time_ms}, {"text", std::string(text)}});
  for (auto& item : items) {
    const bool same_text = item.is_object() && item.contains("text") && item["text"].is_string() &&
                           item["text"].get<std::string>() == text;
    if (!same_text) kept.push_back(std::move(item));
  }
  items = std::move(kept);
  queue["v"] = 1;
  queue["updatedAt"] = time_ms;
  return write_json_atomic(path, queue);
}

std::expected<std::uint64_t, std::string> plugin_reload(const std::vector<std::string>& session_ids,
                                                        const EnvView& env) {
  if (env.present("KORVANE_PREVIEW")) return 0;
  const std::uint64_t time = now_ms();
  std::uint64_t queued = 0;
  std::optional<std::string> last_error;
  for (const auto& id : session_ids) {
    if (auto done = enqueue_prompt(id, "/reload-plugins", time, env)) {
      ++queued;
    } else {
      last_error = done.error();
    }
  }
  if (queued > 0 || !last_error) return queued;
  return std::unexpected(*last_error);
}

namespace {

constexpr std::uint64_t kBackForMs = 15'000;
constexpr std::int64_t kFreshMs = 90'000;
constexpr std::int64_t kMaxErrorAgeMs = 21'600'000;
constexpr std::uint64_t kWindowMs = 3'600'000;
constexpr std::size_t kTailBytes = 262'144;

// The last assistant record of the transcript, unless a user record comes after it.
std::optional<json> last_assistant(const std::vector<std::string_view>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    json rec = parse_json(*it);
    if (rec.is_discarded() || !rec.is_object() || is_true(rec, "isSidechain") || is_true(rec, "isMeta")) continue;
    const std::string type = member_or_empty(rec, "type");
    if (type == "user") return std::nullopt;
    if (type == "assistant") return rec;
  }
  return std::nullopt;
}

bool is_transient(const json& rec) {
  if (!is_true(rec, "isApiErrorMessage")) return false;
  const std::string error = member_or_empty(rec, "error");
  for (const char* never :
       {"rate_limit", "authentication_failed", "billing_error", "invalid_request", "max_output_tokens"})
    if (error == never) return false;
  if (error == "server_error") return true;
  std::string message;
  const json content = rec.value("/message/content"_json_pointer, json());
  if (content.is_array()) {
    for (const auto& el : content) {
      if (el.is_object() && el.contains("text") && el["text"].is_string()) {
        message = el["text"].get<std::string>();
        break;
      }
    }
  }
  for (const char* mark : {"Connection", "connection", "timed out", "went to sleep", "fetch failed", "ECONNRESET",
                           "socket hang up", "verloaded"})
    if (message.find(mark) != std::string::npos) return true;
  return false;
}

// The tail of `transcript`, read again only when the file changed since it was
// last read; none when it cannot be read. A file changed within two seconds of
// its reading is read again every time: a write in the same tick of the file
// system's clock, of the same size, would leave its status as it was.
const TranscriptTail* transcript_tail(std::unordered_map<std::string, TranscriptTail>& tails,
                                      const fs::path& transcript) {
  struct stat status {};
  if (::stat(transcript.c_str(), &status) != 0) return nullptr;
  auto cached = tails.find(transcript.native());
  if (cached != tails.end() && cached->second.settled && same_file_version(cached->second.status, status)) {
    cached->second.seen = true;
    return &cached->second;
  }
  const std::time_t read_at = std::time(nullptr);
  auto text = read_file_tail(transcript, kTailBytes);
  if (!text) return nullptr;
  TranscriptTail tail;
  tail.status = status;
  tail.settled = status.st_mtim.tv_sec + 2 <= read_at;
  tail.seen = true;
  if (auto error = last_assistant(split_lines(*text)); error && is_transient(*error)) {
    if (auto uuid = error->find("uuid"); uuid != error->end() && uuid->is_string())
      tail.error.emplace(uuid->get<std::string>(), parse_rfc3339_ms(member_or_empty(*error, "timestamp")));
  }
  return &tails.insert_or_assign(transcript.native(), std::move(tail)).first->second;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> resume_interrupted(Underway& underway, const SessionListing& sessions,
                                                                    const NetStatus& net, std::uint64_t now,
                                                                    const fs::path& claude_dir, RandomBytes random) {
  std::vector<std::pair<std::string, std::string>> resumed;
  if (!net.online_since || now < *net.online_since || now - *net.online_since < kBackForMs) return resumed;
  std::lock_guard lock(underway.record->mutex);
  auto& tails = underway.record->tails;
  for (auto& [path, tail] : tails) tail.seen = false;
  for (const auto& record : sessions) {
    const json& rec = record->value;
    if (!rec.is_object() || member_or_empty(rec, "status") != "idle" || rec.contains("supersededBy")) continue;
    auto updated = rec.find("updatedAt");
    if (updated == rec.end() || !updated->is_number() ||
        static_cast<double>(now) - updated->get<double>() >= static_cast<double>(kFreshMs))
      continue;
    const std::string session_id = member_or_empty(rec, "sessionId");
    auto transcript = find_transcript(session_id, member_or_empty(rec, "cwd"), claude_dir);
    if (!transcript) continue;
    const TranscriptTail* tail = transcript_tail(tails, *transcript);
    if (!tail || !tail->error) continue;
    const auto& [id, at] = *tail->error;
    if (!at || static_cast<std::int64_t>(now) - *at > kMaxErrorAgeMs) continue;

    auto& done = underway.record->resumed[session_id];
    std::erase_if(done, [&](const auto& e) { return e.second + kWindowMs <= now; });
    if (done.size() >= 3 || std::any_of(done.begin(), done.end(), [&](const auto& e) { return e.first == id; }))
      continue;
    done.emplace_back(id, now);
    if (enqueue_prompt_in(claude_dir / "korvane" / "queue", session_id, kResumePrompt, now, random))
      resumed.emplace_back(member_or_empty(rec, "name"), session_id);
  }
  std::erase_if(tails, [](const auto& item) { return !item.second.seen; });
  return resumed;
}

}  // namespace korvane
