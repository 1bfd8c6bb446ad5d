#include "app/shell/setup_hook.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace korvane {
namespace {

struct Setup : ::testing::Test {
  void SetUp() override {
    app.platform = fake.platform();
    auto s = empty_shell_services();
    auto body = [this](const char* name) { return [this, name](App&) { started.push_back(name); }; };
    s.watch_mission_control = body("mission");
    s.updater_loop = body("updater");
    s.telemetry_loop = body("telemetry");
    s.netwatch_loop = body("netwatch");
    s.underway_loop = body("underway");
    s.watch_data_dir = body("watch");
    s.sync_plugin = body("plugin");
    s.start_poll_agents = body("poll");
    s.start_scheduler = body("scheduler");
    s.publish_attached = body("attached");
    s.telemetry_enabled = [this] { return telemetry; };
    s.load_underway_settings = [this](App&) { started.push_back("load underway.json"); };
    s.load_handoffs = [this](App&) { started.push_back("load handoffs.json"); };
    s.on_tray_menu = [this](App&, const std::string& id) { tray_picks.push_back(id); };
    services = std::make_shared<ShellServices>(s);
    // Threads run at once, in start order, so the order is visible.
    options.spawn = [](std::function<void()> f) { f(); };
  }
  std::expected<void, std::string> run(const EnvView& env) { return setup_app(app, ctx, services, options, env); }

  platform::FakePlatform fake;
  App app;
  AssetTable assets = AssetTable::from_files({{"/index.html", "<p>"}, {"/icon.png", "\x89PNG icon"}});
  AppContext ctx = build_context(assets);
  std::shared_ptr<ShellServices> services;
  SetupOptions options;
  std::vector<std::string> started, tray_picks;
  bool telemetry = true;
};

TEST_F(Setup, NormalStart) {
  ASSERT_TRUE(run(EnvView::fixed({{"HOME", "/nonexistent"}})));
  EXPECT_EQ(started,
            (std::vector<std::string>{"mission", "updater", "telemetry", "load underway.json", "netwatch", "underway",
                                      "load handoffs.json", "watch", "plugin", "poll", "scheduler", "attached"}));
  auto main = fake.windows.window("main");
  ASSERT_TRUE(main);
  EXPECT_TRUE(main->options.maximized);
  EXPECT_EQ(main->options.width, 1360);
  EXPECT_EQ(main->options.min_width, 980);
  EXPECT_EQ(main->options.min_height, 600);
  EXPECT_EQ(main->options.title, "Korvane");
  EXPECT_TRUE(main->options.app_page);
  ASSERT_TRUE(fake.menus.menu_bar());
  EXPECT_EQ(fake.menus.menu_bar()->size(), 4u);

  auto tray = fake.tray.item("korvane");
  ASSERT_TRUE(tray);
  ASSERT_EQ(tray->menu.size(), 2u);
  EXPECT_EQ(tray->menu[0].id, "tray:show");
  EXPECT_EQ(tray->menu[0].text, "Show Korvane");
  EXPECT_EQ(tray->menu[1].id, "tray:quit");
  EXPECT_EQ(tray->menu[1].text, "Quit Korvane");
  EXPECT_EQ(tray->options.icon_png, "\x89PNG icon");
  EXPECT_TRUE(tray->options.menu_on_left_click);

  // Tray picks reach the tray's handler; the menu's own listener ignores them.
  ASSERT_TRUE(fake.tray.pick("korvane", 1));
  EXPECT_EQ(tray_picks, (std::vector<std::string>{"tray:quit"}));
  fake.menus.pick("help:shortcuts");
  EXPECT_EQ(fake.events.count("korvane://shortcuts"), 1u);
  EXPECT_EQ(tray_picks.size(), 2u);  // the tray handler saw it too, as every listener does
}

TEST_F(Setup, PreviewStart) {
  telemetry = false;
  ASSERT_TRUE(run(EnvView::fixed({{"KORVANE_PREVIEW", ""}, {"KORVANE_THEME", "dark"}})));
  EXPECT_EQ(started, (std::vector<std::string>{"mission", "load underway.json", "underway", "load handoffs.json",
                                               "watch", "poll"}));
  EXPECT_FALSE(fake.windows.window("main")->options.maximized);
  EXPECT_FALSE(fake.tray.item("korvane"));
  EXPECT_EQ(fake.windows.window("main")->theme, platform::Theme::dark);
}

TEST_F(Setup, ThemeAndShotOnlyInPreview) {
  std::optional<int> code;
  options.shot_exit = [&](int c) { code = c; };
  ASSERT_TRUE(run(EnvView::fixed({{"KORVANE_THEME", "dark"}, {"KORVANE_SHOT", "/tmp/x.png"}})));
  EXPECT_EQ(fake.windows.window("main")->theme, platform::Theme::system);
  fake.loop.run_pending();
  EXPECT_FALSE(code);
}

TEST_F(Setup, ShotInPreviewEndsTheApplication) {
  std::optional<int> code;
  options.shot_exit = [&](int c) { code = c; };
  const std::string path = "/tmp/korvane-setup-shot.png";
  ASSERT_TRUE(run(EnvView::fixed(
      {{"KORVANE_PREVIEW", ""}, {"KORVANE_SHOT", path}, {"KORVANE_SHOT_DELAY", "0"}, {"KORVANE_THEME", "Dark"}})));
  EXPECT_EQ(fake.windows.window("main")->theme, platform::Theme::system);
  while (!code && fake.loop.run_pending() > 0) {
  }
  EXPECT_EQ(code, 0);
  std::filesystem::remove(path);
}

TEST_F(Setup, FailuresEndTheHook) {
  fake.windows.calls.fail("create", "no display");
  auto r = run(EnvView::fixed({}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no display");
}

TEST(Downloads, ReportTheRecordedDestination) {
  platform::FakeEmitter events;
  DownloadHandler h(&events);
  using K = platform::DownloadEvent::Kind;
  h({K::requested, "https://x/a", std::filesystem::path("/dl/a-1"), false});
  h({K::requested, "https://x/a", std::filesystem::path("/dl/a-2"), false});
  h({K::finished, "https://x/a", std::filesystem::path("/elsewhere"), true});
  h({K::finished, "https://x/a", std::nullopt, false});
  auto e = events.named("korvane://download");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].payload, (json{{"path", "/dl/a-2"}, {"success", true}}));
  EXPECT_EQ(e[1].payload, (json{{"path", nullptr}, {"success", false}}));
  EXPECT_TRUE(e[0].to_all());
}

}  // namespace
}  // namespace korvane
