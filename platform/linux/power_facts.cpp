#include "platform/linux/power_facts.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::optional<long long> read_number(const fs::path& p) {
  auto text = read_text(p);
  if (!text || text->empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    long long v = std::stoll(*text, &used);
    if (used != text->size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<fs::path> entries(const fs::path& root, std::string_view prefix = {}) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().native().starts_with(prefix)) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

// Minutes from an amount (µWh or µAh) and a rate (µW or µA); none without both.
std::optional<std::uint64_t> minutes(std::optional<long long> amount, std::optional<long long> rate) {
  if (!amount || !rate || *amount < 0 || *rate <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(*amount * 60 / *rate);
}

}  // namespace

BatteryState read_battery(const fs::path& root) {
  BatteryState state;
  bool battery_found = false;
  for (const auto& supply : entries(root)) {
    auto type = read_text(supply / "type");
    if (!type) continue;
    if (*type == "Mains" || *type == "USB") {
      if (read_number(supply / "online").value_or(0) == 1) state.ac = true;
      continue;
    }
    if (*type != "Battery" || battery_found) continue;
    if (read_text(supply / "scope").value_or("System") == "Device") continue;  // a mouse, a headset
    if (read_number(supply / "present").value_or(1) == 0) continue;
    battery_found = true;
    if (auto c = read_number(supply / "capacity"); c && *c >= 0)
      state.percent = static_cast<unsigned>(std::min(*c, 100LL));
    std::string status = read_text(supply / "status").value_or("");
    state.charging = status == "Charging";
    bool energy = fs::exists(supply / "energy_now");
    auto now = read_number(supply / (energy ? "energy_now" : "charge_now"));
    auto full = read_number(supply / (energy ? "energy_full" : "charge_full"));
    auto rate = read_number(supply / (energy ? "power_now" : "current_now"));
    if (rate) *rate = *rate < 0 ? -*rate : *rate;  // some drivers sign the current
    if (status == "Discharging") {
      state.remaining_min = minutes(now, rate);
    } else if (status == "Charging" && now && full) {
      state.remaining_min = minutes(*full - *now, rate);
    }
  }
  if (!battery_found) state.ac = true;
  return state;
}

int read_thermal_level(const fs::path& root) {
  int level = 0;
  for (const auto& zone : entries(root, "thermal_zone")) {
    auto temp = read_number(zone / "temp");
    if (!temp) continue;
    for (int i = 0;; ++i) {
      std::string n = std::to_string(i);
      auto type = read_text(zone / ("trip_point_" + n + "_type"));
      if (!type) break;
      auto trip = read_number(zone / ("trip_point_" + n + "_temp"));
      if (!trip || *trip <= 0 || *temp < *trip) continue;
      int l = *type == "critical" ? 3 : *type == "hot" ? 2 : *type == "passive" ? 1 : 0;
      level = std::max(level, l);
    }
  }
  return level;
}

}  // namespace korvane::platform
