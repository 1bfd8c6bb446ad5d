#include "underway/settings.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "app/folders.h"
#include "base/json.h"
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

std::optional<Settings> read_settings_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  auto settings = parse_settings(text);
  if (!settings) return std::nullopt;
  return *settings;
}

}  // namespace korvane
