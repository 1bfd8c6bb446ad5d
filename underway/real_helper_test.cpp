// The Underway pass against the real korvane-helper, run unprivileged on a socket
// in a temporary folder, with logind mocked on a private system bus. ctest runs
// it through tests/fakes/logind_mock.py with KORVANE_HELPER_BIN set; without
// them it is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "base/test_support.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_emitter.h"
#include "platform/fake/fake_facts.h"
#include "underway/command_bodies.h"
#include "underway/helper_client.h"
#include "underway/tick.h"

extern char** environ;

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The machine's facts are the fake's, except that "sleep disabled" is what
// logind (the mock) says while the daemon holds its inhibitor.
class InhibitedDevice final : public platform::DeviceFacts {
 public:
  explicit InhibitedDevice(fs::path socket) : socket_(std::move(socket)) {}
  platform::FakeDevice inner;
  platform::LidState lid() override {
    auto state = inner.lid();
    auto reply = helper_request(json{{"op", "status"}}, socket_);
    state.sleep_disabled = reply && reply->value("sleepDisabled", false);
    return state;
  }
  platform::ThermalState thermal() override { return inner.thermal(); }
  platform::BatteryState battery() override { return inner.battery(); }

 private:
  fs::path socket_;
};

class Daemon {
 public:
  Daemon(const char* program, const fs::path& dir) : socket(dir / "helper.sock") {
    fs::create_directories(dir / "power_supply");
    const std::string log = (dir / "helper.log").string();
    std::vector<std::string> args = {
        program, "--socket=" + socket.string(), "--marker=" + (dir / "state" / "sleep-held").string(),
        "--power-supply=" + (dir / "power_supply").string(), "--user-sockets=" + (dir / "users").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 100 && !helper_request(json{{"op", "status"}}, socket); ++i) std::this_thread::sleep_for(100ms);
  }
  ~Daemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  json status() const {
    auto reply = helper_request(json{{"op", "status"}}, socket);
    return reply ? *reply : json();
  }
  // Waits until the status reply's `key` has `value` (logind drops an inhibitor
  // a moment after its descriptor closes).
  bool reaches(const char* key, bool value) const {
    for (int i = 0; i < 50; ++i) {
      if (status().value(key, !value) == value) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  fs::path socket;

 private:
  pid_t pid_ = -1;
};

TEST(UnderwayRealHelper, TheTickHoldsAndReleasesThroughTheDaemon) {
  const char* program = std::getenv("KORVANE_HELPER_BIN");
  if (!program || !std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
    GTEST_SKIP() << "runs under tests/fakes/logind_mock.py with KORVANE_HELPER_BIN";
  TempDir tmp;
  Daemon daemon(program, tmp.path() / "helper");
  ASSERT_TRUE(daemon.status().is_object()) << "the daemon does not answer on " << daemon.socket;

  InhibitedDevice device(daemon.socket);
  platform::FakeHelperService service;
  service.set_status(platform::ServiceStatus::enabled);
  platform::FakeNotifier notifier;
  platform::FakeEmitter events;
  ManualClock clock{1'800'000'000'000};
  Underway underway;
  UnderwayServices sv;
  sv.device = &device;
  sv.helper_service = &service;
  sv.notifier = &notifier;
  sv.events = &events;
  sv.clock = &clock;
  sv.claude_dir = tmp.path() / "claude";
  sv.settings_file = tmp.path() / "data" / "underway.json";
  sv.helper_socket = daemon.socket;
  sv.helper_user_sockets = tmp.path() / "helper" / "users";
  const std::vector<json> sessions = {
      json{{"sessionId", "s1"}, {"status", "working"}, {"updatedAt", clock.wall_ms() - 1000}}};
  sv.sessions = [&] { return make_session_listing(sessions); };
  auto card = [&] { return json::parse(events.named(kUnderwayEvent).back().payload_json); };

  // Switching on holds: the daemon takes logind's inhibitor for the floor asked.
  ASSERT_TRUE(underway_settings(underway, sv, json{{"enabled", true}, {"batteryFloor", 20}}));
  EXPECT_EQ(card()["hold"], true);
  EXPECT_EQ(card()["safe"], false);
  json status = daemon.status();
  EXPECT_EQ(status["held"], true);
  EXPECT_EQ(status["sleepDisabled"], true);
  EXPECT_EQ(status["batteryFloor"], 20);
  EXPECT_GE(status["leaseSeconds"].get<int>(), 85);  // 90 from the hold, counted down since

  // The next pass sees sleep disabled: the card is safe and the lease renewed.
  underway_tick(underway, sv);
  EXPECT_EQ(card()["safe"], true);
  EXPECT_EQ(card()["helper"], "ready");

  // Under the floor on battery: Underway stops and the lease is given back.
  device.inner.set_battery({false, 19, false, std::nullopt});
  underway_tick(underway, sv);
  EXPECT_EQ(card()["settings"]["enabled"], false);
  ASSERT_EQ(notifier.sent().size(), 1u);
  EXPECT_EQ(notifier.sent()[0].body, "Battery below 20%: the computer sleeps as usual when the lid closes.");
  EXPECT_TRUE(daemon.reaches("sleepDisabled", false));
  EXPECT_EQ(daemon.status()["held"], false);

  // On again, then off: hold, then release.
  device.inner.set_battery({true, 19, true, std::nullopt});
  ASSERT_TRUE(underway_settings(underway, sv, json{{"enabled", true}}));
  EXPECT_TRUE(daemon.reaches("held", true));
  underway_tick(underway, sv);
  ASSERT_TRUE(underway_settings(underway, sv, json{{"enabled", false}}));
  EXPECT_EQ(card()["hold"], false);
  EXPECT_TRUE(daemon.reaches("sleepDisabled", false));
  EXPECT_EQ(daemon.status()["held"], false);
}

}  // namespace
}  // namespace korvane
