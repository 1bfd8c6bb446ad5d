#pragma once
// The machine's power facts on Linux: the lid and the lid-switch inhibitor from
// logind, power-saver from power-profiles-daemon (both over the system bus), the
// battery and thermal zones from /sys.
#include <filesystem>

#include "platform/device.h"

namespace korvane::platform {

class LinuxDeviceFacts final : public DeviceFacts {
 public:
  explicit LinuxDeviceFacts(std::filesystem::path power_supply = "/sys/class/power_supply",
                            std::filesystem::path thermal = "/sys/class/thermal");
  // `sleep_disabled`: logind's BlockInhibited names handle-lid-switch, which the
  // keep-awake helper blocks while it holds its lease.
  LidState lid() override;
  ThermalState thermal() override;
  BatteryState battery() override;

 private:
  std::filesystem::path power_supply_;
  std::filesystem::path thermal_;
};

}  // namespace korvane::platform
