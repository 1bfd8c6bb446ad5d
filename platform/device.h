#pragma once
// Facts about the machine's power: lid, sleep, thermal state, battery
// (/sys/class/power_supply, logind, thermal zones, power-profiles-daemon on
// Linux). Callable from any thread; each read may block briefly and never fails:
// what cannot be read is reported as false or absent.
#include <cstdint>
#include <optional>

namespace korvane::platform {

struct LidState {
  bool lid_closed = false;
  // System sleep is switched off (on Linux: logind blocks handle-lid-switch,
  // which the keep-awake helper does while it holds its lease).
  bool sleep_disabled = false;
};

struct ThermalState {
  int level = 0;  // 0 nominal, 1 fair, 2 serious, 3 critical
  bool low_power = false;
};

struct BatteryState {
  bool ac = false;                  // on mains power
  std::optional<unsigned> percent;  // none without a battery
  bool charging = false;
  std::optional<std::uint64_t> remaining_min;  // none when the system gives no estimate
};

class DeviceFacts {
 public:
  virtual ~DeviceFacts() = default;
  virtual LidState lid() = 0;
  virtual ThermalState thermal() = 0;
  virtual BatteryState battery() = 0;
};

}  // namespace korvane::platform
