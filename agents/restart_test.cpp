#include "agents/restart.h"

#include <gmock/gmock.h>

#include "agents/test_support.h"
#include "platform/fake/fake_windows.h"
#include "platform/loop/queue_loop.h"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;

class RestartTest : public AgentsTest {};

TEST_F(RestartTest, RespawnsTheJobAndTellsTheSessionsWindow) {
  platform::QueueEventLoop loop;
  platform::FakeWindows windows(&loop);
  app_.platform.loop = &loop;
  app_.platform.windows = &windows;

  restart_agent(app_, "0123abcd-ef45-6789-abcd-ef0123456789", json::object());
  EXPECT_THAT(claude_argvs().back(), ElementsAre("respawn", "0123abcd"));
  auto done = events_.wait_for("korvane://restart-done");
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->to("main"));
  EXPECT_EQ(done->payload, (json{{"sessionId", "0123abcd-ef45-6789-abcd-ef0123456789"}, {"error", "No job 0123abcd"}}));

  platform::WindowOptions float_window;
  float_window.label = "float-S";
  ASSERT_TRUE(windows.create(float_window));
  write_scenario({{"commands", {{"respawn", {{"stdout", "respawned"}}}}}});
  restart_agent(app_, "S", json{{"id", "job12345"}});
  EXPECT_THAT(claude_argvs().back(), ElementsAre("respawn", "job12345"));
  done = events_.wait_for("korvane://restart-done");
  // Claude Code passes a gateway to the respawned job only from the folder the job records.
  EXPECT_NE(claude_runs().back()["cwd"], root_.string());
  write_file(claude_dir_ / "jobs" / "job12345" / "state.json", json{{"cwd", root_.string()}}.dump());
  restart_agent(app_, "S", json{{"id", "job12345"}});
  EXPECT_EQ(claude_runs().back()["cwd"], root_.string());
  ASSERT_TRUE(events_.wait_for("korvane://restart-done"));
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->to("float-S"));
  EXPECT_EQ(done->payload, (json{{"sessionId", "S"}, {"error", nullptr}}));
}

TEST(VersionWord, FirstWordWhenItIsANumber) {
  EXPECT_EQ(version_word("2.1.0 (Claude Code)\n"), "2.1.0");
  EXPECT_EQ(version_word("  \n2.1.0"), "2.1.0");
  EXPECT_EQ(version_word("Claude Code 2.1.0"), std::nullopt);
  EXPECT_EQ(version_word(""), std::nullopt);
}

TEST_F(RestartTest, TheInstalledVersionIsKeptFiveMinutes) {
  ManualClock clock;
  InstalledVersionCache cache(clock);
  EXPECT_EQ(cache.get(), "2.1.0");
  clock.advance(std::chrono::seconds(299));
  write_scenario({{"version", "Claude Code"}});
  EXPECT_EQ(cache.get(), "2.1.0");
  EXPECT_EQ(claude_runs().size(), 1u);
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(cache.get(), nullptr);
  EXPECT_EQ(claude_runs().size(), 2u);

  // A claude that cannot be started leaves the kept reading alone.
  clock.advance(std::chrono::seconds(301));
  use_host(base_env(), false, false, "/nonexistent");
  write_scenario({{"version", "3.0.0"}});
  EXPECT_EQ(cache.get(), nullptr);
  use_host(base_env());
  EXPECT_EQ(cache.get(), "3.0.0");
}

}  // namespace
}  // namespace korvane::testing
