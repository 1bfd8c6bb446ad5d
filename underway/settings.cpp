#include "underway/settings.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <type_traits>

#include "app/folders.h"
#include "base/atomic_write.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/rewrite.h"
#include "base/text.h"

namespace korvane {

std::optional<std::filesystem::path> underway_settings_file(const EnvView& env) {
  auto data = data_dir(env);
  if (!data) return std::nullopt;
  return *data / "underway.json";
}
namespace {

using Fail = std::unexpected<std::string>;
using Setter = std::expected<void, std::string> (*)(Settings&, const json&);

std::string bad(const char* field, const json& value) {
  return std::string("invalid value for `") + field + "`: " + describe_json_value(value);
}

template <const char* Field, bool Settings::*Member>
std::expected<void, std::string> set_bool(Settings& out, const json& value) {
  if (!value.is_boolean()) return Fail(bad(Field, value));
  out.*Member = value.get<bool>();
  return {};
}

// An unsigned integer no greater than `Max`; floats (even 5.0) and negatives refused.
template <const char* Field, class T, T Settings::*Member>
std::expected<void, std::string> set_unsigned(Settings& out, const json& value) {
  if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) ||
      value.get<std::uint64_t>() > std::numeric_limits<T>::max()) {
    return Fail(bad(Field, value));
  }
  out.*Member = static_cast<T>(value.get<std::uint64_t>());
  return {};
}

template <const char* Field>
std::expected<void, std::string> set_backup_ssid(Settings& out, const json& value) {
  if (value.is_null()) {
    out.backup_ssid.reset();
  } else if (value.is_string()) {
    out.backup_ssid = value.get<std::string>();
  } else {
    return Fail(bad(Field, value));
  }
  return {};
}

template <const char* Field>
std::expected<void, std::string> set_enabled_at(Settings& out, const json& value) {
  if (value.is_null()) {
    out.enabled_at.reset();
    return {};
  }
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())) {
    return Fail(bad(Field, value));
  }
  out.enabled_at = value.get<std::int64_t>();
  return {};
}

constexpr char kEnabled[] = "enabled";
constexpr char kOnlyWhileWork[] = "onlyWhileWork";
constexpr char kBatteryFloor[] = "batteryFloor";
constexpr char kMaxHours[] = "maxHours";
constexpr char kAutoResume[] = "autoResume";
constexpr char kBackupSsid[] = "backupSsid";
constexpr char kAcknowledged[] = "acknowledged";
constexpr char kEnabledAt[] = "enabledAt";

struct Field {
  const char* name;
  Setter set;
};

// The members in file order, which is also the order of the array form.
constexpr Field kFields[] = {
    {kEnabled, set_bool<kEnabled, &Settings::enabled>},
    {kOnlyWhileWork, set_bool<kOnlyWhileWork, &Settings::only_while_work>},
    {kBatteryFloor, set_unsigned<kBatteryFloor, std::uint8_t, &Settings::battery_floor>},
    {kMaxHours, set_unsigned<kMaxHours, std::uint32_t, &Settings::max_hours>},
    {kAutoResume, set_bool<kAutoResume, &Settings::auto_resume>},
    {kBackupSsid, set_backup_ssid<kBackupSsid>},
    {kAcknowledged, set_bool<kAcknowledged, &Settings::acknowledged>},
    {kEnabledAt, set_enabled_at<kEnabledAt>},
};

}  // namespace

std::expected<Settings, std::string> parse_settings(std::string_view text) {
  auto value = parse_strict(text);
  if (!value) return Fail(value.error());
  Settings out;
  if (value->is_array()) {
    if (value->size() > std::size(kFields)) {
      return Fail("invalid length " + std::to_string(value->size()) + " for the settings");
    }
    for (std::size_t i = 0; i < value->size(); ++i) {
      if (auto ok = kFields[i].set(out, (*value)[i]); !ok) return Fail(ok.error());
    }
    return out;
  }
  if (!value->is_object()) return Fail("invalid type for the settings: " + describe_json_value(*value));
  for (const Field& field : kFields) {
    if (auto it = value->find(field.name); it != value->end()) {
      if (auto ok = field.set(out, *it); !ok) return Fail(ok.error());
    }
  }
  return out;
}

ordered_json settings_json(const Settings& s) {
  ordered_json out = ordered_json::object();
  out[kEnabled] = s.enabled;
  out[kOnlyWhileWork] = s.only_while_work;
  out[kBatteryFloor] = s.battery_floor;
  out[kMaxHours] = s.max_hours;
  out[kAutoResume] = s.auto_resume;
  out[kBackupSsid] = s.backup_ssid ? ordered_json(*s.backup_ssid) : ordered_json(nullptr);
  out[kAcknowledged] = s.acknowledged;
  out[kEnabledAt] = s.enabled_at ? ordered_json(*s.enabled_at) : ordered_json(nullptr);
  return out;
}

std::expected<SettingsPatch, std::string> parse_settings_patch(const json& value) {
  // Objects come from the strict reader, so a duplicated member was refused there.
  static constexpr const char* kNames[] = {kEnabled,  kOnlyWhileWork, kBatteryFloor,
                                           kMaxHours, kAutoResume,    kAcknowledged};
  std::optional<json> members[std::size(kNames)];
  if (value.is_array()) {
    if (value.size() > std::size(kNames))
      return Fail("invalid length " + std::to_string(value.size()) + " for the patch");
    for (std::size_t i = 0; i < value.size(); ++i) members[i] = value[i];
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < std::size(kNames); ++i)
      if (auto it = value.find(kNames[i]); it != value.end()) members[i] = *it;
  } else {
    return Fail("invalid type for the patch: " + describe_json_value(value));
  }
  for (auto& m : members)
    if (m && m->is_null()) m.reset();
  SettingsPatch patch;
  auto flag = [&](std::size_t i, std::optional<bool>& out) -> std::expected<void, std::string> {
    if (!members[i]) return {};
    if (!members[i]->is_boolean()) return Fail(bad(kNames[i], *members[i]));
    out = members[i]->get<bool>();
    return {};
  };
  auto number = [&](std::size_t i, std::uint64_t max, auto& out) -> std::expected<void, std::string> {
    if (!members[i]) return {};
    const json& v = *members[i];
    if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) ||
        v.get<std::uint64_t>() > max)
      return Fail(bad(kNames[i], v));
    out = static_cast<std::remove_reference_t<decltype(*out)>>(v.get<std::uint64_t>());
    return {};
  };
  for (auto step : {flag(0, patch.enabled), flag(1, patch.only_while_work), number(2, 255, patch.battery_floor),
                    number(3, std::numeric_limits<std::uint32_t>::max(), patch.max_hours), flag(4, patch.auto_resume),
                    flag(5, patch.acknowledged)}) {
    if (!step) return Fail(step.error());
  }
  return patch;
}

void apply_settings_patch(Settings& s, const SettingsPatch& patch, std::int64_t now_ms) {
  const bool was_on = s.enabled;
  if (patch.enabled) s.enabled = *patch.enabled;
  if (patch.only_while_work) s.only_while_work = *patch.only_while_work;
  if (patch.battery_floor) s.battery_floor = std::clamp<std::uint8_t>(*patch.battery_floor, 5, 80);
  if (patch.max_hours) s.max_hours = std::min<std::uint32_t>(*patch.max_hours, 72);
  if (patch.auto_resume) s.auto_resume = *patch.auto_resume;
  if (patch.acknowledged) s.acknowledged = *patch.acknowledged;
  if (!was_on && s.enabled) {
    s.enabled_at = now_ms;
  } else if (!s.enabled) {
    s.enabled_at.reset();
  }
}

std::expected<void, std::string> write_settings_file(const std::filesystem::path& file, const Settings& settings) {
  (void)make_private_folder(file.parent_path());  // a failure shows in the write
  // A file that cannot be read as settings is kept for the user, not replaced.
  auto readable = [](const json& value) { return parse_settings(dump_compact(value)).has_value(); };
  if (auto kept = read_for_rewrite(file, readable); !kept) {
    return std::unexpected(kept.error());
  }
  std::filesystem::path temp = file;
  temp += ".tmp";
  return write_file_atomic(file, dump_pretty(settings_json(settings)), temp);
}

std::optional<Settings> read_settings_file(const std::filesystem::path& file) {
  const auto text = read_regular_file(file);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto settings = parse_settings(*text);
  if (!settings) return std::nullopt;
  return *settings;
}

}  // namespace korvane
