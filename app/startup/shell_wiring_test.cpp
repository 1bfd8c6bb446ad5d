#include "app/startup/shell_wiring.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/events.h"
#include "app/shell/app_menu.h"
#include "app/shell/page_menu.h"
#include "app/startup/live_wiring.h"
#include "platform/fake/fake_platform.h"
#include "underway/underway.h"
#include "windows/frames.h"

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

// Supervision sees the windows through its hooks: what is on screen, which float
// takes a focus request; without the window state it sees no window at all.
TEST(LiveWiring, SupervisionHooksReadTheWindowState) {
  platform::FakePlatform fake;
  App app;
  app.platform = fake.platform();
  const SupervisionHooks none = window_hooks(app);
  EXPECT_FALSE(none.window_on_screen || none.tray_rebuild || none.float_focus || none.show_main_window);

  auto state = std::make_shared<WindowState>();
  app.states.manage(state);
  const SupervisionHooks hooks = window_hooks(app);
  ASSERT_TRUE(hooks.window_on_screen && hooks.tray_rebuild && hooks.float_focus && hooks.show_main_window);
  EXPECT_FALSE(hooks.window_on_screen());

  platform::WindowOptions main;
  main.label = "main";
  ASSERT_TRUE(fake.windows.create(main));
  platform::WindowOptions shown;
  shown.label = "float-s1";
  ASSERT_TRUE(fake.windows.create(shown));
  state->float_registry["float-s1"] = "s1";
  EXPECT_TRUE(hooks.window_on_screen());

  EXPECT_FALSE(hooks.float_focus(app, "s2", json{{"k", 2}}));
  EXPECT_TRUE(hooks.float_focus(app, "s1", json{{"k", 1}}));
  auto focus = fake.events.named(events::kFocus);
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_TRUE(focus[0].to("float-s1"));

  state->float_registry.clear();
  hooks.show_main_window(app);
  EXPECT_TRUE(state->main_window_shown);
  EXPECT_TRUE(hooks.window_on_screen());
  hooks.tray_rebuild(app, json::array());  // no tray state: nothing happens
}

TEST(LiveWiring, QuitStopsWindowSaves) {
  platform::FakePlatform fake;
  App app;
  app.platform = fake.platform();
  auto state = std::make_shared<WindowState>();
  app.states.manage(state);
  const ShellServices services = wired_shell_services();
  ASSERT_TRUE(services.mark_quitting);
  services.mark_quitting(app);
  EXPECT_TRUE(state->quitting);
}

// The tray's Underway item in the running application: introduced first, then
// switched on and off, each switch saved to underway.json and followed by a pass.
TEST(LiveWiring, TrayUnderwayItemSwitchesTheRunningUnderway) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/korvane-tray-XXXXXX";
  const fs::path top = mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", (top / "data").c_str(), 1);
  ::setenv("CLAUDE_CONFIG_DIR", (top / "claude").c_str(), 1);
  ::unsetenv("KORVANE_PREVIEW");
  const fs::path file = top / "data/com.korvane.desktop/underway.json";
  fs::create_directories(file.parent_path());

  platform::FakePlatform fake;
  App app;
  app.platform = fake.platform();
  app.states.manage(std::make_shared<WindowState>());
  Underway underway;
  app.states.manage(std::make_shared<Underway>(underway));
  int passes = 0;
  auto inline_pass = [&](std::function<void()> pass) {
    ++passes;
    pass();
  };

  tray_underway_item(app, inline_pass);
  EXPECT_EQ(fake.events.named("korvane://underway-panel").size(), 1u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(passes, 0);

  underway.record->settings.acknowledged = true;
  tray_underway_item(app, inline_pass);
  EXPECT_TRUE(settings_snapshot(underway).enabled);
  auto saved = json::parse(std::ifstream(file));
  EXPECT_EQ(saved["enabled"], true);
  EXPECT_TRUE(saved["enabledAt"].is_number_integer());
  EXPECT_EQ(passes, 1);
  EXPECT_FALSE(fake.events.named("korvane://underway").empty());

  tray_underway_item(app, inline_pass);
  saved = json::parse(std::ifstream(file));
  EXPECT_EQ(saved["enabled"], false);
  EXPECT_TRUE(saved["enabledAt"].is_null());
  EXPECT_EQ(passes, 2);
  fs::remove_all(top);
}

// A reopen sees the main window as the window state has it: hidden by its close
// button, shown again by show_main_window.
TEST(LiveWiring, ReopenSeesWhetherTheMainWindowIsShown) {
  platform::FakePlatform fake;
  App app;
  app.platform = fake.platform();
  const ShellServices services = wired_shell_services();
  ASSERT_TRUE(services.main_window_shown);
  EXPECT_TRUE(services.main_window_shown(app));  // no window state: nothing hides it
  auto state = std::make_shared<WindowState>();
  app.states.manage(state);
  EXPECT_FALSE(services.main_window_shown(app));
  services.show_main_window(app);
  EXPECT_TRUE(services.main_window_shown(app));
  state->main_window_shown = false;
  EXPECT_FALSE(services.main_window_shown(app));
}

}  // namespace
}  // namespace korvane
