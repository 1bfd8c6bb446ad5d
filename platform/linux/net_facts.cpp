#include "platform/linux/net_facts.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace korvane::platform {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kRouteUp = 0x1;
constexpr unsigned kRouteGateway = 0x2;

std::optional<std::uint32_t> hex32(const std::string& s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

// The kernel prints the address's bytes as one host-order number.
std::string dotted(std::uint32_t raw) {
  in_addr addr;
  std::memcpy(&addr.s_addr, &raw, sizeof raw);
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &addr, buf, sizeof buf);
  return buf;
}

std::string read_line(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::optional<DefaultRoute> parse_default_route(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  std::getline(in, line);  // the heading
  std::optional<DefaultRoute> best;
  long best_metric = std::numeric_limits<long>::max();
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
    if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
    auto d = hex32(dest), g = hex32(gateway), f = hex32(flags), m = hex32(mask);
    if (!d || !g || !f || !m || *d != 0 || *m != 0 || !(*f & kRouteUp)) continue;
    long met = 0;
    try {
      met = std::stol(metric);
    } catch (...) {
      continue;
    }
    if (best && met >= best_metric) continue;
    DefaultRoute r{iface, std::nullopt};
    if ((*f & kRouteGateway) && *g != 0) r.gateway = dotted(*g);
    best = std::move(r);
    best_metric = met;
  }
  return best;
}

std::optional<DefaultRoute> read_default_route(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return parse_default_route(text.str());
}

std::vector<NetworkPort> read_network_ports(const fs::path& root) {
  std::vector<NetworkPort> ports;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    fs::path dev = it->path();
    std::string name = dev.filename();
    if (!fs::exists(dev / "device", ec)) continue;  // virtual
    std::string label;
    if (fs::exists(dev / "wireless", ec) || fs::exists(dev / "phy80211", ec)) {
      label = "Wi-Fi";
    } else if (fs::read_symlink(dev / "device" / "driver", ec).filename() == "ipheth") {
      label = "iPhone USB";
    } else if (read_line(dev / "type") == "1") {
      label = "Ethernet";
    } else {
      label = name;
    }
    ports.push_back({label, name});
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.device < b.device; });
  return ports;
}

}  // namespace korvane::platform
