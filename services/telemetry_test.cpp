// The usage ping: its switches, its id file and its body, against a loopback listener.
#include "services/telemetry.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "base/test_support.h"
#include "services/services.h"
#include "services/test_server.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TestServer;
using testing_support::write_file;

EnvView env_with(const TempDir& home, std::map<std::string, std::string, std::less<>> vars = {}) {
  vars["XDG_DATA_HOME"] = home.path().string();
  return EnvView::fixed(std::move(vars));
}

TEST(Telemetry, SwitchesFromTheEnvironment) {
  const std::vector<std::pair<std::map<std::string, std::string, std::less<>>, bool>> cases = {
      {{}, true},
      {{{"KORVANE_PREVIEW", ""}}, false},
      {{{"DO_NOT_TRACK", "1"}}, false},
      {{{"DO_NOT_TRACK", "yes"}}, false},
      {{{"DO_NOT_TRACK", ""}}, true},
      {{{"DO_NOT_TRACK", "0"}}, true},
      {{{"DO_NOT_TRACK", "false"}}, true},
      {{{"DO_NOT_TRACK", "\xff"}}, true},
      {{{"KORVANE_TELEMETRY", "false"}}, false},
      {{{"KORVANE_TELEMETRY", "0"}}, false},
      {{{"KORVANE_TELEMETRY", "FALSE"}}, true},
  };
  for (const auto& [vars, on] : cases) {
    std::string label;
    for (const auto& [k, v] : vars) label += k + "=" + v + " ";
    EXPECT_EQ(telemetry_enabled(EnvView::fixed(vars)), on) << label;
  }
}

TEST(Telemetry, PingBodyCarriesTheRealSystem) {
  TempDir home;
  TestServer server;
  const TelemetryConfig config{server.url("/api/ping"), "0.1.14"};
  ASSERT_TRUE(telemetry_pass(config, env_with(home)));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/ping");

  const std::string id = read_file(home / "com.korvane.desktop/install-id");
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;

  utsname uts{};
  ::uname(&uts);
  const std::string os_release = read_file("/etc/os-release");
  ASSERT_FALSE(os_version().empty());
  EXPECT_NE(os_release.find(os_version()), std::string::npos) << os_version();
  ordered_json expected;
  expected["arch"] = std::string(uts.machine);
  expected["id"] = id;
  expected["os"] = "linux";
  expected["osVersion"] = os_version();
  expected["version"] = "0.1.14";
  EXPECT_EQ(seen[0].body, dump_compact(expected));

  // The id stays; a damaged one is replaced.
  ASSERT_TRUE(telemetry_pass(config, env_with(home)));
  EXPECT_NE(server.requests()[1].body.find(id), std::string::npos);
  write_file(home / "com.korvane.desktop/install-id", id.substr(1));
  ASSERT_TRUE(telemetry_pass(config, env_with(home)));
  EXPECT_NE(read_file(home / "com.korvane.desktop/install-id"), id.substr(1));
  EXPECT_EQ(read_file(home / "com.korvane.desktop/install-id").size(), 36u);
}

TEST(Telemetry, IdFileTakenAsItIsWhenItTrimsTo36Bytes) {
  TempDir dir;
  const std::string id = "0123456789abcdef0123456789abcdef0123";
  write_file(dir / "install-id", id + "\n");
  EXPECT_EQ(install_id(dir.path()), id);
}

TEST(Telemetry, MarkerAndSwitchesSendNothing) {
  TempDir home;
  TestServer server;
  const TelemetryConfig config{server.url("/api/ping"), "0.1.14"};
  fs::create_directories(home / "com.korvane.desktop/telemetry-off");  // a folder counts
  EXPECT_FALSE(telemetry_pass(config, env_with(home)));
  fs::remove(home / "com.korvane.desktop/telemetry-off");
  fs::create_symlink(home / "nowhere", home / "com.korvane.desktop/telemetry-off");  // a dangling link does not
  EXPECT_TRUE(telemetry_pass(config, env_with(home)));
  fs::remove(home / "com.korvane.desktop/telemetry-off");
  EXPECT_FALSE(telemetry_pass(config, env_with(home, {{"KORVANE_TELEMETRY", "0"}})));
  EXPECT_EQ(server.connections(), 1);
}

TEST(Telemetry, DoNotTrackAtStartMeansNoThreadAndNoConnection) {
  TempDir home;
  TestServer server;
  ProductSetup setup;
  setup.version = "0.1.14";
  setup.ping_endpoint = server.url("/api/ping");
  ProductServices services = make_product_services(setup);
  std::vector<std::function<void()>> threads;
  auto spawn = [&](std::function<void()> body) { threads.push_back(std::move(body)); };

  auto started = start_services(services, spawn, env_with(home, {{"DO_NOT_TRACK", "1"}}));
  EXPECT_TRUE(started.updater);
  EXPECT_FALSE(started.ping);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(server.connections(), 0);

  threads.clear();
  started = start_services(services, spawn, env_with(home, {{"KORVANE_PREVIEW", ""}}));
  EXPECT_FALSE(started.updater);
  EXPECT_FALSE(started.ping);
  EXPECT_TRUE(threads.empty());

  started = start_services(services, spawn, env_with(home));
  EXPECT_TRUE(started.updater && started.ping);
}

}  // namespace
}  // namespace korvane
