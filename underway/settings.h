#pragma once
// Underway's persisted settings (underway.json).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/env_view.h"

namespace korvane {

// <data dir>/underway.json; none without a data folder.
std::optional<std::filesystem::path> underway_settings_file(const EnvView& env = EnvView::process());

struct Settings {
  bool enabled = false;
  bool only_while_work = true;
  std::uint8_t battery_floor = 20;  // percent
  std::uint32_t max_hours = 8;      // 0: no limit
  bool auto_resume = true;
  std::optional<std::string> backup_ssid;
  bool acknowledged = false;
  std::optional<std::int64_t> enabled_at;  // ms since the epoch
  bool operator==(const Settings&) const = default;
};

// Reads underway.json text strictly: an object (the eight keys by name, unknown keys
// skipped, a missing key or a null optional value taking its default) or an array
// by position (missing trailing values taking their defaults). A duplicated key, a
// wrong type, a value out of range, trailing text or a too long array makes the
// whole text unreadable.
std::expected<Settings, std::string> parse_settings(std::string_view text);

// The settings of `file`; none when it is missing, unreadable, not UTF-8 or not
// readable as Settings.
std::optional<Settings> read_settings_file(const std::filesystem::path& file);

}  // namespace korvane
