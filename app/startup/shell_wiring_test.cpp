#include "app/startup/shell_wiring.h"

#include <gtest/gtest.h>

#include "app/shell/app_menu.h"
#include "app/shell/page_menu.h"
#include "platform/fake/fake_platform.h"

namespace korvane {
namespace {

// A popup pick goes back as korvane://menu to the window that opened the popup,
// and to no other window.
TEST(ShellWiring, PopupPicksReturnToTheirWindowOnly) {
  platform::FakePlatform fake;
  App app;
  app.platform = fake.platform();
  const ShellServices services = wired_shell_services();
  auto env = EnvView::fixed({{"HOME", "/nonexistent"}});

  on_menu_event(app, services, "ui:rename", env);
  set_popup_menu_owner("float-abc");
  on_menu_event(app, services, "ui:rename", env);
  on_menu_event(app, services, "tray:show", env);

  auto events = fake.events.named("korvane://menu");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].to("main"));
  EXPECT_TRUE(events[1].to("float-abc"));
  EXPECT_EQ(events[1].payload, "rename");
}

}  // namespace
}  // namespace korvane
