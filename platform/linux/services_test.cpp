// The Linux services against stand-ins of the system's daemons: a private bus
// that the test starts, with python3-dbusmock's templates of logind,
// power-profiles-daemon, systemd and NetworkManager on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

#include "base/process.h"
#include "base/test_support.h"
#include "base/text.h"
#include "platform/linux/dbus_facts.h"
#include "platform/linux/linux_network.h"
#include "platform/linux/systemd_helper_service.h"

namespace korvane::platform {
namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// A private bus standing in for the system bus, and the mocks started on it.
class MockSystemBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ProcessSpec spec;
    spec.program = "dbus-daemon";
    spec.args = {"--session", "--fork", "--print-address=1", "--print-pid=1"};
    spec.env = Environment::current();
    auto started = run_process(spec);
    ASSERT_TRUE(started && started->success()) << (started ? started->err : started.error());
    std::vector<std::string> lines;
    for (auto& l : split(started->out)) lines.push_back(l);
    ASSERT_GE(lines.size(), 2u);
    address_ = lines[0];
    bus_pid_ = std::stoi(lines[1]);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }
  void TearDown() override {
    for (pid_t pid : mocks_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      auto nl = text.find('\n', pos);
      out.push_back(text.substr(pos, nl - pos));
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
    return out;
  }

  // Starts a dbusmock template and waits until its name is on the bus.
  void start_mock(const std::string& tmpl, const std::string& bus_name, const std::string& parameters = "") {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<const char*> argv = {"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", tmpl.c_str()};
      if (!parameters.empty()) {
        argv.push_back("--parameters");
        argv.push_back(parameters.c_str());
      }
      argv.push_back(nullptr);
      ::execv(argv[0], const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    mocks_.push_back(pid);
    sd_bus* bus = nullptr;
    ASSERT_GE(sd_bus_open_system(&bus), 0);
    bool up = false;
    for (int i = 0; i < 2000 && !up; ++i) {
      up = sd_bus_get_name_creds(bus, bus_name.c_str(), 0, nullptr) >= 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sd_bus_flush_close_unref(bus);
    ASSERT_TRUE(up) << tmpl << " did not come up";
  }

  // Calls a method whose single argument list is given as sd-bus varargs.
  template <class... Args>
  std::string call(const char* dest, const char* path, const char* iface, const char* method, const char* sig,
                   Args... args) {
    sd_bus* bus = nullptr;
    sd_bus_open_system(&bus);
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, dest, path, iface, method, &err, &reply, sig, args...);
    std::string out;
    const char* s = nullptr;
    if (r >= 0 && sd_bus_message_peek_type(reply, nullptr, nullptr) > 0 &&
        (sd_bus_message_read(reply, "s", &s) >= 0 || sd_bus_message_read(reply, "o", &s) >= 0) && s)
      out = s;
    EXPECT_GE(r, 0) << method << ": " << (err.message ? err.message : "");
    sd_bus_error_free(&err);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return out;
  }

  std::string address_;
  pid_t bus_pid_ = -1;
  std::vector<pid_t> mocks_;
};

TEST_F(MockSystemBus, LidAndTheLidSwitchInhibitorFromLogind) {
  LinuxDeviceFacts facts("/nonexistent", "/nonexistent");
  EXPECT_FALSE(facts.lid().lid_closed);  // no logind: nothing known, nothing fails
  start_mock("logind", "org.freedesktop.login1");
  const char* path = "/org/freedesktop/login1";
  const char* manager = "org.freedesktop.login1.Manager";
  call("org.freedesktop.login1", path, "org.freedesktop.DBus.Mock", "AddProperty", "ssv", manager, "LidClosed", "b", 1);
  call("org.freedesktop.login1", path, "org.freedesktop.DBus.Mock", "AddProperty", "ssv", manager, "BlockInhibited",
       "s", "shutdown:sleep:handle-lid-switch");
  auto lid = facts.lid();
  EXPECT_TRUE(lid.lid_closed);
  EXPECT_TRUE(lid.sleep_disabled);
  call("org.freedesktop.login1", path, "org.freedesktop.DBus.Properties", "Set", "ssv", manager, "BlockInhibited", "s",
       "handle-lid-switch-later");
  EXPECT_FALSE(facts.lid().sleep_disabled);
}

TEST_F(MockSystemBus, PowerSaverFromPowerProfiles) {
  LinuxDeviceFacts facts("/nonexistent", "/nonexistent");
  EXPECT_FALSE(facts.thermal().low_power);
  start_mock("power_profiles_daemon", "net.hadess.PowerProfiles", R"({"ActiveProfile": "power-saver"})");
  EXPECT_TRUE(facts.thermal().low_power);
}

TEST_F(MockSystemBus, HelperUnitStatusFromSystemdAndTheInstallerThroughPkexec) {
  TempDir tmp;
  const fs::path pkexec = tmp.path() / "pkexec";
  testing_support::write_file(pkexec,
                              "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/runs\"\n"
                              "[ \"$2\" = install ] && exit 0\necho 'Request dismissed' >&2; exit 126\n");
  fs::permissions(pkexec, fs::perms::owner_all);
  SystemdHelperService service(tmp.path() / "korvane-helper-install", tmp.path() / "korvane-helper", pkexec.string());

  EXPECT_EQ(service.status(), ServiceStatus::not_found);  // no systemd to ask
  start_mock("systemd", "org.freedesktop.systemd1");
  EXPECT_EQ(service.status(), ServiceStatus::not_found);
  call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock", "AddMockUnit", "s",
       kHelperUnit);
  EXPECT_EQ(service.status(), ServiceStatus::not_registered);
  call("org.freedesktop.systemd1", "/org/freedesktop/systemd1/unit/korvane_helper_service", "org.freedesktop.DBus.Mock",
       "AddProperty", "ssv", "org.freedesktop.systemd1.Unit", "UnitFileState", "s", "enabled");
  EXPECT_EQ(service.status(), ServiceStatus::enabled);

  EXPECT_TRUE(service.register_service());
  auto removed = service.unregister_service();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "Request dismissed");
  const std::string installer = (tmp.path() / "korvane-helper-install").string();
  const std::string program = (tmp.path() / "korvane-helper").string();
  EXPECT_EQ(testing_support::read_file(tmp.path() / "runs"),
            installer + " install " + program + "\n" + installer + " uninstall\n");
}

TEST_F(MockSystemBus, JoinsWiFiThroughNetworkManager) {
  start_mock("networkmanager", "org.freedesktop.NetworkManager");
  const char* nm = "org.freedesktop.NetworkManager";
  const std::string dev = call(nm, "/org/freedesktop", "org.freedesktop.DBus.Mock", "AddWiFiDevice", "ssi", "mock_WiFi",
                               "wlan0", 30 /* disconnected */);
  call(nm, "/org/freedesktop", "org.freedesktop.DBus.Mock", "AddAccessPoint", "ssssuuuyu", dev.c_str(), "hotspot_ap",
       "Ann iPhone", "11:22:33:44:55:66", 2u, 2437u, 54000u, static_cast<std::uint8_t>(80), 0x100u);
  call(nm, "/org/freedesktop", "org.freedesktop.DBus.Mock", "AddAccessPoint", "ssssuuuyu", dev.c_str(), "office_ap",
       "Office", "11:22:33:44:55:67", 2u, 2437u, 54000u, static_cast<std::uint8_t>(60), 0x100u);
  call(nm, "/org/freedesktop", "org.freedesktop.DBus.Mock", "AddWiFiConnection", "ssss", dev.c_str(), "office_conn",
       "Office", "wpa-psk");

  LinuxNetwork network("/nonexistent", "/nonexistent");
  EXPECT_EQ(network.preferred_wifi_networks("wlan0"), std::vector<std::string>{"Office"});

  EXPECT_TRUE(network.join_wifi("wlan0", "Ann iPhone", "hunter22"));
  auto far = network.join_wifi("wlan0", "Elsewhere", "hunter22");
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().kind, WifiJoinError::Kind::out_of_range);
  auto wired = network.join_wifi("eth9", "Office", "hunter22");
  ASSERT_FALSE(wired);
  EXPECT_EQ(wired.error().message.find("hunter22"), std::string::npos);
  // The joined network is now one NetworkManager remembers, once however often
  // it is joined.
  EXPECT_TRUE(network.join_wifi("wlan0", "Ann iPhone", "hunter22"));
  EXPECT_EQ(network.preferred_wifi_networks("wlan0"), (std::vector<std::string>{"Office", "Ann iPhone"}));
}

}  // namespace
}  // namespace korvane::platform
