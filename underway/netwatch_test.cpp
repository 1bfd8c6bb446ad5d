#include "underway/netwatch.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/test_support.h"
#include "platform/fake/fake_facts.h"
#include "platform/linux/linux_network.h"
#include "underway/backup.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// A loopback listener standing in for the API host; closing it takes the
// "internet" away.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = std::to_string(ntohs(addr.sin_port));
  }
  ~Listener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string& port() const { return port_; }

 private:
  int fd_ = -1;
  std::string port_;
};

constexpr const char* kRouteHeading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A /proc/net/route with one default route through `iface` via `gateway_hex`.
std::string default_route(const std::string& iface, const std::string& gateway_hex) {
  return std::string(kRouteHeading) + iface + "\t00000000\t" + gateway_hex + "\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
}

// Route and ports read from the fixture trees; joins go to a double, never to
// the machine's real network manager.
class FixtureNetwork final : public platform::Network {
 public:
  FixtureNetwork(fs::path route, fs::path sys) : linux_(std::move(route), std::move(sys)) {}
  std::optional<platform::DefaultRoute> default_route() override { return linux_.default_route(); }
  std::vector<platform::NetworkPort> ports() override { return linux_.ports(); }
  std::vector<std::string> preferred_wifi_networks(const std::string& d) override {
    return joins.preferred_wifi_networks(d);
  }
  std::expected<void, platform::WifiJoinError> join_wifi(const std::string& d, const std::string& s,
                                                         const std::string& p) override {
    return joins.join_wifi(d, s, p);
  }
  platform::FakeNetwork joins;

 private:
  platform::LinuxNetwork linux_;
};

class Netwatch : public ::testing::Test {
 protected:
  Netwatch() : network(tmp.path() / "proc_net_route", tmp.path() / "sys_class_net") {
    // A laptop with Wi-Fi and Ethernet; a VPN tunnel that is no hardware port.
    write_file(tmp.path() / "sys_class_net" / "wlan0" / "device" / "uevent", "");
    fs::create_directories(tmp.path() / "sys_class_net" / "wlan0" / "wireless");
    write_file(tmp.path() / "sys_class_net" / "eth0" / "device" / "uevent", "");
    write_file(tmp.path() / "sys_class_net" / "eth0" / "type", "1\n");
    write_file(tmp.path() / "sys_class_net" / "tun0" / "type", "65534\n");
    route("wlan0", "0101A8C0");
    cfg.network = &network;
    cfg.secrets = &secrets;
    cfg.clock = &clock;
    cfg.api_host = "127.0.0.1";
    cfg.api_port = listener.port();
  }
  void route(const std::string& iface, const std::string& gw) {
    write_file(tmp.path() / "proc_net_route", default_route(iface, gw));
  }
  void no_route() { write_file(tmp.path() / "proc_net_route", kRouteHeading); }
  NetStatus status() { return net_snapshot(underway); }
  void pass() { netwatch_pass(underway, cfg); }
  // The port where the listener was, now refusing connections.
  void go_offline() { listener.close(); }

  TempDir tmp;
  ManualClock clock{1'800'000'000'000};
  Listener listener;
  FixtureNetwork network;
  platform::FakeSecrets secrets;
  Underway underway;
  NetwatchConfig cfg;
};

TEST_F(Netwatch, OnlineViaTheNamedPortAndOfflineWithoutRoute) {
  pass();
  NetStatus st = status();
  EXPECT_TRUE(st.online);
  EXPECT_EQ(st.via, "Wi-Fi");
  EXPECT_FALSE(st.hotspot);
  EXPECT_EQ(st.online_since, clock.wall_ms());
  EXPECT_EQ(st.offline_for_ms, std::nullopt);

  // All interfaces down: no probe at all, the outage grows pass by pass.
  no_route();
  pass();
  clock.advance(5s);
  pass();
  st = status();
  EXPECT_FALSE(st.online);
  EXPECT_EQ(st.via, std::nullopt);
  EXPECT_EQ(st.offline_for_ms, 5000u);
  EXPECT_EQ(st.online_since, std::nullopt);

  // Through a tunnel: the interface's own name.
  route("tun0", "00000000");
  clock.advance(5s);
  pass();
  st = status();
  EXPECT_TRUE(st.online);
  EXPECT_EQ(st.via, "tun0");
  EXPECT_EQ(st.online_since, clock.wall_ms());
}

TEST_F(Netwatch, OnlyTheExactHotspotGatewayCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"010A14AC", true},   // 172.20.10.1
      {"0A0A14AC", false},  // 172.20.10.10
      {"640A14AC", false},  // 172.20.10.100
  };
  for (const auto& [gw, hotspot] : cases) {
    route("wlan0", gw);
    pass();
    EXPECT_EQ(status().hotspot, hotspot) << gw;
  }
}

TEST_F(Netwatch, JoinsTheBackupNetworkAfterTwentySecondsAtMostOnceAMinute) {
  {
    std::lock_guard lock(underway.record->mutex);
    underway.record->settings.backup_ssid = "Hotspot";
  }
  ASSERT_TRUE(secrets.set(kBackupService, "Hotspot", "pw"));
  // The seconds into the outage at which joins were attempted.
  std::vector<int> joins;
  const auto t0 = clock.monotonic();
  std::optional<std::chrono::steady_clock::time_point> seen;
  pass();
  go_offline();
  for (int s = 0; s <= 140; s += 5) {
    pass();
    std::lock_guard lock(underway.net->mutex);
    if (underway.net->last_join != seen) {
      seen = underway.net->last_join;
      joins.push_back(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(*seen - t0).count()));
    }
    clock.advance(5s);
  }
  EXPECT_EQ(joins, (std::vector<int>{20, 80, 140}));
  ASSERT_EQ(network.joins.joins().size(), 3u);
  EXPECT_EQ(network.joins.joins()[0].device, "wlan0");

  // None while on a hotspot.
  route("wlan0", "010A14AC");
  std::optional<std::chrono::steady_clock::time_point> before;
  {
    std::lock_guard lock(underway.net->mutex);
    before = underway.net->last_join;
  }
  clock.advance(120s);
  pass();
  {
    std::lock_guard lock(underway.net->mutex);
    EXPECT_EQ(underway.net->last_join, before);
  }
}

TEST_F(Netwatch, AJoinShowsJoiningUntilTheConnectionIsBack) {
  platform::FakeNetwork fake;
  fake.set_ports({{"Wi-Fi", "wlan0"}});
  fake.set_default_route(platform::DefaultRoute{"wlan0", "192.168.1.1"});
  cfg.network = &fake;
  {
    std::lock_guard lock(underway.record->mutex);
    underway.record->settings.backup_ssid = "Hotspot";
  }
  ASSERT_TRUE(secrets.set(kBackupService, "Hotspot", "pw"));
  const std::string port = cfg.api_port;
  cfg.api_port = "1";  // nothing listens there
  pass();
  clock.advance(20s);
  pass();
  EXPECT_EQ(status().backup_attempt, "joining");
  ASSERT_EQ(fake.joins().size(), 1u);
  EXPECT_EQ(fake.joins()[0].ssid, "Hotspot");
  cfg.api_port = port;
  clock.advance(5s);
  pass();
  EXPECT_EQ(status().backup_attempt, "joined");
  EXPECT_TRUE(status().online);

  // No Wi-Fi port: no automatic join at all.
  fake.set_ports({{"Ethernet", "eth0"}});
  {
    std::lock_guard lock(underway.net->mutex);
    underway.net->ports.clear();
  }
  cfg.api_port = "1";
  pass();
  clock.advance(120s);
  pass();
  EXPECT_EQ(fake.joins().size(), 1u);
}

}  // namespace
}  // namespace korvane
