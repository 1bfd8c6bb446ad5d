#pragma once
// The network on Linux: the default route from /proc/net/route, the hardware
// ports from /sys/class/net, remembered Wi-Fi networks and the join through
// NetworkManager (libnm). The password travels in the connection's settings over
// D-Bus, never in a command line.
#include <chrono>
#include <filesystem>

#include "platform/network.h"

namespace korvane::platform {

class LinuxNetwork final : public Network {
 public:
  explicit LinuxNetwork(std::filesystem::path route_file = "/proc/net/route",
                        std::filesystem::path sys_class_net = "/sys/class/net",
                        std::chrono::seconds join_limit = std::chrono::seconds(45));
  std::optional<DefaultRoute> default_route() override;
  std::vector<NetworkPort> ports() override;
  // The SSIDs of NetworkManager's saved Wi-Fi connections that may run on `device`.
  std::vector<std::string> preferred_wifi_networks(const std::string& device) override;
  // Adds and activates a connection for `ssid` on `device` and waits, at most the
  // join limit, until it is up. An SSID the device does not see is out of range.
  std::expected<void, WifiJoinError> join_wifi(const std::string& device, const std::string& ssid,
                                               const std::string& password) override;

 private:
  std::filesystem::path route_file_;
  std::filesystem::path sys_class_net_;
  std::chrono::seconds join_limit_;
};

}  // namespace korvane::platform
