#pragma once
// Network facts read from the kernel's files: the IPv4 default route
// (/proc/net/route) and the machine's hardware network devices (/sys/class/net).
// The roots are parameters so tests can hand in fixture folders.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/network.h"

namespace korvane::platform {

// The default route of a /proc/net/route text: an up route to 0.0.0.0/0, the one
// with the lowest metric (the first on equal metrics). None when there is none.
std::optional<DefaultRoute> parse_default_route(std::string_view proc_net_route);
std::optional<DefaultRoute> read_default_route(const std::filesystem::path& file = "/proc/net/route");

// The hardware devices under `sys_class_net`, by device name: wireless ones named
// "Wi-Fi", an iPhone tethered by cable (driver ipheth) "iPhone USB", other wired
// ones "Ethernet". Virtual devices (loopback, bridges, tunnels, containers' veths:
// no `device` link) are no hardware ports and are left out.
std::vector<NetworkPort> read_network_ports(const std::filesystem::path& sys_class_net = "/sys/class/net");

}  // namespace korvane::platform
