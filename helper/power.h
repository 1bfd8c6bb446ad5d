// Battery facts from the kernel's power-supply class folder.
#pragma once

#include <filesystem>
#include <optional>

namespace helper {

struct PowerReading {
  bool on_ac = false;
  std::optional<int> percent;  // the system battery's charge, when there is one
};

// Reads `root` (normally /sys/class/power_supply). A supply other than a
// battery that reports itself online means external power. The percentage
// is the mean charge of the system's batteries; batteries of attached
// devices (scope "Device") do not count. Unreadable entries are skipped.
PowerReading read_power(const std::filesystem::path& root);

}  // namespace helper
