#pragma once
// Power facts read from the kernel's files: batteries and chargers
// (/sys/class/power_supply) and thermal zones against their trip points
// (/sys/class/thermal). The roots are parameters so tests can hand in fixture
// folders. Lid and low-power mode come over D-Bus and are not read here.
#include <filesystem>

#include "platform/device.h"

namespace korvane::platform {

// `ac`: a charger ("Mains" or "USB" supply) is online, or the machine has no
// battery at all. The first system battery (by name; peripherals' batteries are
// left out) gives `percent` (its capacity), `charging` (status "Charging") and
// `remaining_min`: the time to empty while discharging, to full while charging,
// from energy (or charge) and power (or current); none when the kernel does not
// tell or the battery is idle.
BatteryState read_battery(const std::filesystem::path& power_supply = "/sys/class/power_supply");

// 0 nominal; 1 when some zone reached a passive trip point (the kernel starts
// throttling), 2 a hot one, 3 a critical one. Zones that cannot be read count as
// nominal.
int read_thermal_level(const std::filesystem::path& thermal = "/sys/class/thermal");

}  // namespace korvane::platform
