#pragma once
// Network facts and the Wi-Fi join (/proc/net/route, /sys/class/net and
// NetworkManager on Linux; a password goes into the connection's settings, never
// into a command line). Callable from any thread; may block.
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {

struct DefaultRoute {
  std::string interface;               // e.g. "wlan0"
  std::optional<std::string> gateway;  // dotted address
};

// A network device with the name people know it by: "Wi-Fi" for every wireless
// device, "Ethernet" for wired ones, "iPhone USB" for an iPhone tethered by
// cable, otherwise the device's own name.
struct NetworkPort {
  std::string name;
  std::string device;
  friend bool operator==(const NetworkPort&, const NetworkPort&) = default;
};

struct WifiJoinError {
  enum class Kind { out_of_range, other };
  Kind kind = Kind::other;
  std::string message;  // the system's text; may be empty
};

class Network {
 public:
  virtual ~Network() = default;
  // None without a default route.
  virtual std::optional<DefaultRoute> default_route() = 0;
  // Empty when they cannot be listed.
  virtual std::vector<NetworkPort> ports() = 0;
  // Names of the Wi-Fi networks the machine remembers, in the system's order.
  virtual std::vector<std::string> preferred_wifi_networks(const std::string& device) = 0;
  // Joins `ssid` on the Wi-Fi `device` with `password` and waits for the outcome.
  virtual std::expected<void, WifiJoinError> join_wifi(const std::string& device, const std::string& ssid,
                                                       const std::string& password) = 0;
};

}  // namespace korvane::platform
