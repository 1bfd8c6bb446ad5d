#pragma once
// Underway's persisted settings (underway.json).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/env_view.h"
#include "base/json.h"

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

// The record in file order, absent values as null.
ordered_json settings_json(const Settings& settings);

// A change asked for by the page; absent members change nothing.
struct SettingsPatch {
  std::optional<bool> enabled;
  std::optional<bool> only_while_work;
  std::optional<std::uint8_t> battery_floor;
  std::optional<std::uint32_t> max_hours;
  std::optional<bool> auto_resume;
  std::optional<bool> acknowledged;
};

// An object (members by name, null as absent, unknown ones ignored, a duplicate
// refused) or an array of up to six values in declaration order.
std::expected<SettingsPatch, std::string> parse_settings_patch(const json& value);
// The patch's members with the page's bounds (floor 5..80, at most 72 hours);
// `enabledAt` set on an off-to-on change, cleared when off, kept otherwise.
void apply_settings_patch(Settings& settings, const SettingsPatch& patch, std::int64_t now_ms);

// Writes the settings pretty-printed to `file` through "<file>.tmp" and a rename,
// creating its folder; a crash mid-write leaves the old file whole.
std::expected<void, std::string> write_settings_file(const std::filesystem::path& file, const Settings& settings);

// The settings of `file`; none when it is missing, unreadable, not UTF-8 or not
// readable as Settings.
std::optional<Settings> read_settings_file(const std::filesystem::path& file);

}  // namespace korvane
