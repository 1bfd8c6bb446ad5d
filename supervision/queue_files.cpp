#include "supervision/queue_files.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/clock.h"

namespace korvane {
namespace fs = std::filesystem;

std::uint64_t now_ms() { return system_clock().wall_ms(); }

fs::path queue_folder(const EnvView& env) { return korvane_dir(env) / "queue"; }

std::mutex& queue_lock(const fs::path& folder, std::string_view session_id) {
  return path_mutex(folder / (std::string(session_id) + ".json"));
}

std::expected<void, std::string> write_json_atomic(const fs::path& path, const json& value) {
  fs::path temp = path;
  temp.replace_extension("json.tmp");
  return write_file_atomic(path, dump_pretty(value), temp);
}

std::optional<std::int64_t> json_time(const json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  if (!value.is_number_float()) return std::nullopt;
  const double d = value.get<double>();
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

std::vector<std::string> item_ids(const json& items) {
  std::vector<std::string> ids;
  if (!items.is_array()) return ids;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    auto id = item.find("id");
    if (id != item.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

std::vector<json> items_missing_from(const json& items, const std::vector<std::string>& ids) {
  std::vector<json> out;
  if (!items.is_array()) return out;
  for (const auto& item : items) {
    if (item.is_object()) {
      auto id = item.find("id");
      if (id != item.end() && id->is_string() &&
          std::find(ids.begin(), ids.end(), id->get<std::string>()) != ids.end()) {
        continue;
      }
    }
    out.push_back(item);
  }
  return out;
}

void sort_by_at(std::vector<json>& entries) {
  auto key = [](const json& entry) -> std::int64_t {
    if (!entry.is_object()) return 0;
    auto at = entry.find("at");
    if (at == entry.end()) return 0;
    return json_time(*at).value_or(0);
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const json& a, const json& b) { return key(a) < key(b); });
}

}  // namespace korvane
