#include "platform/linux/dbus_facts.h"

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <systemd/sd-bus.h>

#include "platform/linux/power_facts.h"

namespace korvane::platform {
namespace {

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;

Bus system_bus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return nullptr;
  return Bus(bus);
}

std::optional<std::string> string_property(sd_bus* bus, const char* dest, const char* path, const char* iface,
                                           const char* name) {
  sd_bus_error err = SD_BUS_ERROR_NULL;
  char* value = nullptr;
  const int r = sd_bus_get_property_string(bus, dest, path, iface, name, &err, &value);
  sd_bus_error_free(&err);
  if (r < 0 || !value) return std::nullopt;
  std::string out(value);
  free(value);
  return out;
}

bool has_token(const std::string& colon_list, std::string_view token) {
  std::istringstream in(colon_list);
  std::string part;
  while (std::getline(in, part, ':'))
    if (part == token) return true;
  return false;
}

}  // namespace

LinuxDeviceFacts::LinuxDeviceFacts(std::filesystem::path power_supply, std::filesystem::path thermal)
    : power_supply_(std::move(power_supply)), thermal_(std::move(thermal)) {}

LidState LinuxDeviceFacts::lid() {
  LidState state;
  Bus bus = system_bus();
  if (!bus) return state;
  constexpr const char* kDest = "org.freedesktop.login1";
  constexpr const char* kPath = "/org/freedesktop/login1";
  constexpr const char* kIface = "org.freedesktop.login1.Manager";
  sd_bus_error err = SD_BUS_ERROR_NULL;
  int closed = 0;
  if (sd_bus_get_property_trivial(bus.get(), kDest, kPath, kIface, "LidClosed", &err, 'b', &closed) >= 0)
    state.lid_closed = closed != 0;
  sd_bus_error_free(&err);
  if (auto blocked = string_property(bus.get(), kDest, kPath, kIface, "BlockInhibited"))
    state.sleep_disabled = has_token(*blocked, "handle-lid-switch");
  return state;
}

ThermalState LinuxDeviceFacts::thermal() {
  ThermalState state;
  state.level = read_thermal_level(thermal_);
  if (Bus bus = system_bus()) {
    // The daemon's newer name first, then the name older releases use.
    auto profile =
        string_property(bus.get(), "org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
                        "org.freedesktop.UPower.PowerProfiles", "ActiveProfile");
    if (!profile)
      profile = string_property(bus.get(), "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                                "net.hadess.PowerProfiles", "ActiveProfile");
    state.low_power = profile == "power-saver";
  }
  return state;
}

BatteryState LinuxDeviceFacts::battery() { return read_battery(power_supply_); }

}  // namespace korvane::platform
