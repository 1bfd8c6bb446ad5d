#include "underway/resume.h"

#include <sys/random.h>

#include <cerrno>
#include <mutex>

#include "base/ids.h"
#include "base/json.h"
#include "base/os_error.h"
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
                                                   std::string_view text, std::uint64_t time_ms,
                                                   RandomBytes random) {
  if (auto ok = check_session_id(session_id); !ok) return std::unexpected(ok.error());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));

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

}  // namespace korvane
