#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/linux/net_facts.h"
#include "platform/linux/power_facts.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

// A temporary folder filled from {relative path: content}; a content starting
// with "->" makes a symbolic link to the rest.
class Fixture {
 public:
  explicit Fixture(const std::map<std::string, std::string>& files) {
    std::string tmpl = (fs::temp_directory_path() / "korvane-facts-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    for (const auto& [rel, content] : files) {
      fs::path p = root_ / rel;
      fs::create_directories(p.parent_path());
      if (rel.ends_with("/")) {
        fs::create_directories(p);
      } else if (content.starts_with("->")) {
        fs::create_symlink(content.substr(2), p);
      } else {
        std::ofstream(p) << content << "\n";
      }
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

constexpr const char* kHeading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(DefaultRoute, PicksTheUpDefaultRouteWithTheLowestMetric) {
  struct Case {
    const char* name;
    std::string rows;
    std::optional<DefaultRoute> want;
  };
  const Case cases[] = {
      {"two defaults",
       "eth0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
       "wlan0\t00000000\t010AA8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       DefaultRoute{"wlan0", "192.168.10.1"}},
      {"hotspot", "wlp2s0\t00000000\t010A14AC\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
       DefaultRoute{"wlp2s0", "172.20.10.1"}},
      {"tunnel without gateway", "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n",
       DefaultRoute{"tun0", std::nullopt}},
      {"route down", "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", std::nullopt},
      {"no default", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", std::nullopt},
      {"garbage", "eth0 zz\n\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_default_route(kHeading + c.rows);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->interface, c.want->interface) << c.name;
    EXPECT_EQ(got->gateway, c.want->gateway) << c.name;
  }
  EXPECT_FALSE(read_default_route("/nonexistent/route"));
}

TEST(NetworkPorts, NamesHardwareDevicesAndLeavesVirtualOnesOut) {
  Fixture sys({
      {"wlan0/device/", ""},
      {"wlan0/wireless/", ""},
      {"wlan0/type", "1"},
      {"eth0/device/", ""},
      {"eth0/type", "1"},
      {"drivers/ipheth/", ""},
      {"enx1/device/", ""},
      {"enx1/type", "1"},
      {"lo/type", "772"},
      {"docker0/type", "1"},
      {"wwan0/device/", ""},
      {"wwan0/type", "65534"},
  });
  fs::create_directory_symlink(sys.root() / "drivers" / "ipheth", sys.root() / "enx1" / "device" / "driver");
  auto ports = read_network_ports(sys.root());
  EXPECT_EQ(ports, (std::vector<NetworkPort>{
                       {"iPhone USB", "enx1"}, {"Ethernet", "eth0"}, {"Wi-Fi", "wlan0"}, {"wwan0", "wwan0"}}));
  EXPECT_TRUE(read_network_ports("/nonexistent").empty());
}

TEST(Battery, ReadsChargeStateAndTimeLeft) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    BatteryState want;
  };
  const Case cases[] = {
      {"discharging, energy",
       {{"AC/type", "Mains"},
        {"AC/online", "0"},
        {"BAT0/type", "Battery"},
        {"BAT0/capacity", "85"},
        {"BAT0/status", "Discharging"},
        {"BAT0/energy_now", "42000000"},
        {"BAT0/energy_full", "50000000"},
        {"BAT0/power_now", "14000000"}},
       {.ac = false, .percent = 85, .charging = false, .remaining_min = 180}},
      {"charging, charge and signed current",
       {{"ADP1/type", "Mains"},
        {"ADP1/online", "1"},
        {"BAT1/type", "Battery"},
        {"BAT1/capacity", "40"},
        {"BAT1/status", "Charging"},
        {"BAT1/charge_now", "2000000"},
        {"BAT1/charge_full", "5000000"},
        {"BAT1/current_now", "-1500000"}},
       {.ac = true, .percent = 40, .charging = true, .remaining_min = 120}},
      {"full on a USB-C charger",
       {{"ucsi/type", "USB"},
        {"ucsi/online", "1"},
        {"BAT0/type", "Battery"},
        {"BAT0/capacity", "100"},
        {"BAT0/status", "Full"},
        {"BAT0/energy_now", "50000000"},
        {"BAT0/power_now", "0"}},
       {.ac = true, .percent = 100, .charging = false, .remaining_min = std::nullopt}},
      {"no estimate while the rate is unknown",
       {{"BAT0/type", "Battery"}, {"BAT0/capacity", "55"}, {"BAT0/status", "Discharging"}, {"BAT0/energy_now", "1000"}},
       {.ac = false, .percent = 55, .charging = false, .remaining_min = std::nullopt}},
      {"desktop: only a mouse battery",
       {{"hid-mouse/type", "Battery"}, {"hid-mouse/scope", "Device"}, {"hid-mouse/capacity", "20"}},
       {.ac = true, .percent = std::nullopt, .charging = false, .remaining_min = std::nullopt}},
  };
  for (const auto& c : cases) {
    Fixture sys(c.files);
    BatteryState got = read_battery(sys.root());
    EXPECT_EQ(got.ac, c.want.ac) << c.name;
    EXPECT_EQ(got.percent, c.want.percent) << c.name;
    EXPECT_EQ(got.charging, c.want.charging) << c.name;
    EXPECT_EQ(got.remaining_min, c.want.remaining_min) << c.name;
  }
  BatteryState none = read_battery("/nonexistent");
  EXPECT_TRUE(none.ac);
  EXPECT_FALSE(none.percent);
}

TEST(Thermal, TheHighestTripPointReachedDecides) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    int want;
  };
  const std::map<std::string, std::string> trips = {
      {"thermal_zone0/trip_point_0_type", "active"},   {"thermal_zone0/trip_point_0_temp", "60000"},
      {"thermal_zone0/trip_point_1_type", "passive"},  {"thermal_zone0/trip_point_1_temp", "85000"},
      {"thermal_zone0/trip_point_2_type", "hot"},      {"thermal_zone0/trip_point_2_temp", "95000"},
      {"thermal_zone0/trip_point_3_type", "critical"}, {"thermal_zone0/trip_point_3_temp", "105000"},
  };
  auto with_temp = [&](const char* t) {
    auto files = trips;
    files["thermal_zone0/temp"] = t;
    files["cooling_device0/type"] = "Processor";
    return files;
  };
  const Case cases[] = {
      {"cool", with_temp("50000"), 0},
      {"fan running", with_temp("70000"), 0},
      {"throttling", with_temp("85000"), 1},
      {"hot", with_temp("96000"), 2},
      {"critical", with_temp("110000"), 3},
      {"unreadable", with_temp("n/a"), 0},
      {"disabled trip",
       {{"thermal_zone1/temp", "40000"},
        {"thermal_zone1/trip_point_0_type", "critical"},
        {"thermal_zone1/trip_point_0_temp", "0"}},
       0},
  };
  for (const auto& c : cases) {
    Fixture sys(c.files);
    EXPECT_EQ(read_thermal_level(sys.root()), c.want) << c.name;
  }
}

}  // namespace
}  // namespace korvane::platform
