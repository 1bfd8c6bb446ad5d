#include "app/startup/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "agents/pending_restarts.h"
#include "agents/pty.h"
#include "services/updater.h"
#include "supervision/handoff.h"
#include "transcripts/measure.h"
#include "transcripts/transcript.h"
#include "underway/underway.h"
#include "windows/tray.h"

namespace korvane {
namespace {

TEST(Startup, RegistersEveryStateEmpty) {
  App app;
  register_states(app);
  EXPECT_NE(app.states.get<Pending>(), nullptr);
  EXPECT_FALSE(app.states.get<Pending>()->update.has_value());
  EXPECT_NE(app.states.get<Ptys>(), nullptr);
  ASSERT_NE(app.states.get<Handoffs>(), nullptr);
  EXPECT_TRUE(app.states.get<Handoffs>()->list.empty());
  EXPECT_NE(app.states.get<History>(), nullptr);
  EXPECT_NE(app.states.get<Transcripts>(), nullptr);
  ASSERT_NE(app.states.get<Underway>(), nullptr);
  EXPECT_EQ(settings_snapshot(*app.states.get<Underway>()), Settings{});
  EXPECT_NE(app.states.get<Tray>(), nullptr);
  ASSERT_NE(app.states.get<PendingRestarts>(), nullptr);
  EXPECT_TRUE(app.states.get<PendingRestarts>()->copy().empty());
  ASSERT_NE(app.states.get<WindowState>(), nullptr);
  EXPECT_TRUE(floats_list(*app.states.get<WindowState>()).empty());
}

TEST(Startup, ConfigurationThreadHasTheLargeStackAndIsJoined) {
  std::size_t stack = 0;
  char name[16] = {};
  bool ran = false;
  auto started = run_on_thread_with_stack("build-context", kConfigThreadStack, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    ran = true;
  });
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_TRUE(ran);
  EXPECT_GE(stack, kConfigThreadStack);
  EXPECT_STREQ(name, "build-context");
}

TEST(Startup, ThreadThatCannotBeCreatedGivesTheOsError) {
  bool ran = false;
  auto started = run_on_thread_with_stack("too-big", std::size_t{1} << 60, [&] { ran = true; });
  ASSERT_FALSE(started.has_value());
  EXPECT_FALSE(ran);
  EXPECT_NE(started.error().find("(os error "), std::string::npos) << started.error();
}

TEST(StartupDeathTest, FailureEndsTheProcessWithStatus101) {
  EXPECT_EXIT(fail_startup("error while building Korvane: no display"), ::testing::ExitedWithCode(101),
              "error while building Korvane: no display");
}

}  // namespace
}  // namespace korvane
