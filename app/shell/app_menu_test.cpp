#include "app/shell/app_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fake/fake_platform.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

class AppMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-menu-XXXXXX";
    top = mkdtemp(tmpl);
    fs::create_directories(top / "claude/korvane");
    env = std::make_unique<EnvView>(EnvView::fixed({{"HOME", top.string()},
                                                    {"CLAUDE_CONFIG_DIR", (top / "claude").string()},
                                                    {"XDG_DATA_HOME", (top / "data").string()}}));
    app.platform = fake.platform();
    services = empty_shell_services();
    services.show_main_window = [this](App&) { log.push_back("show_main_window"); };
    services.open_grid = [this](App&, const std::vector<std::string>& s) {
      log.push_back("open_grid " + std::to_string(s.size()));
    };
    services.send_page_menu_pick = [this](App&, const std::string& id) { log.push_back("page pick " + id); };
    services.os_version = [] { return std::string("Debian GNU/Linux 12 (bookworm)"); };
  }
  void TearDown() override { fs::remove_all(top); }

  fs::path settings() const { return top / "claude/korvane/settings.json"; }
  std::string read(const fs::path& p) const {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const fs::path& p, const std::string& text) const { std::ofstream(p) << text; }
  void pick(const std::string& id) { on_menu_event(app, services, id, *env); }
  bool bar_check(const std::string& id) {
    auto item = fake.menus.find_in_menu_bar(id);
    EXPECT_TRUE(item) << id;
    return item && item->checked;
  }

  fs::path top;
  std::unique_ptr<EnvView> env;
  platform::FakePlatform fake;
  App app;
  ShellServices services;
  std::vector<std::string> log;
};

TEST_F(AppMenu, BarHasTheFourSubmenusWithTheirItems) {
  write(settings(), R"({"showProgressCalls":true})");
  auto bar = build_app_menu(*env);
  ASSERT_EQ(bar.size(), 4u);
  EXPECT_EQ(bar[0].text, "Korvane");
  EXPECT_EQ(bar[1].text, "Edit");
  EXPECT_EQ(bar[2].text, "Window");
  EXPECT_EQ(bar[3].text, "Help");
  EXPECT_EQ(bar[0].items[2].id, "app:progress-calls");
  EXPECT_TRUE(bar[0].items[2].checked);
  for (const auto& item : bar[0].items) {
    if (item.kind == platform::MenuItem::Kind::standard) {
      EXPECT_EQ(item.standard, platform::StandardItem::quit);
    }
  }
  EXPECT_EQ(bar[2].items[0].accelerator, "CmdOrCtrl+Alt+N");
  std::vector<std::string> help;
  for (const auto& item : bar[3].items) help.push_back(item.text);
  EXPECT_EQ(help, (std::vector<std::string>{"Welcome Tour", "Keyboard Shortcuts", "", "Send Feedback\u2026",
                                            "Report a Bug\u2026", "Star Korvane on GitHub\u2026", "",
                                            "Check for Updates\u2026", "Share Anonymous Usage Stats"}));
  EXPECT_EQ(bar[3].items[1].accelerator, "CmdOrCtrl+/");
  EXPECT_TRUE(bar[3].items[8].checked);  // a data folder and no marker
}

TEST_F(AppMenu, ProgressToggleKeepsOtherKeysAndNeverReplacesUnreadableFiles) {
  write(settings(), R"({"zeta":1,"showProgressCalls":true,"alpha":2})");
  ASSERT_TRUE(fake.menus.set_menu_bar(build_app_menu(*env)));
  pick("app:progress-calls");
  EXPECT_EQ(read(settings()), R"({"alpha":2,"showProgressCalls":false,"zeta":1})");
  EXPECT_FALSE(bar_check("app:progress-calls"));

  fs::remove(settings());
  pick("app:progress-calls");
  EXPECT_EQ(read(settings()), R"({"showProgressCalls":true})");
  EXPECT_TRUE(bar_check("app:progress-calls"));

  struct Case {
    const char* content;
  } kept[] = {{"[1,2]"}, {"{broken"}, {"\"text\""}};
  for (const auto& c : kept) {
    write(settings(), c.content);
    pick("app:progress-calls");
    EXPECT_EQ(read(settings()), c.content);
    EXPECT_FALSE(bar_check("app:progress-calls")) << "the mark shows what the file says";
  }

  write(settings(), R"({"showProgressCalls":"true"})");
  EXPECT_FALSE(progress_calls_enabled(*env));
  pick("app:progress-calls");
  EXPECT_EQ(read(settings()), R"({"showProgressCalls":true})");
}

TEST_F(AppMenu, ProgressToggleCreatesNoFolder) {
  fs::remove_all(top / "claude/korvane");
  pick("app:progress-calls");
  EXPECT_FALSE(fs::exists(top / "claude/korvane"));
}

TEST_F(AppMenu, UsageSharingMarker) {
  const auto marker = top / "data/com.korvane.desktop/telemetry-off";
  ASSERT_TRUE(fake.menus.set_menu_bar(build_app_menu(*env)));
  pick("help:telemetry");
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);
  EXPECT_FALSE(bar_check("help:telemetry"));
  pick("help:telemetry");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(bar_check("help:telemetry"));

  auto shot_env = EnvView::fixed({{"HOME", top.string()},
                                  {"XDG_DATA_HOME", (top / "data").string()},
                                  {"KORVANE_PREVIEW", ""},
                                  {"KORVANE_SHOT", "/tmp/x.png"}});
  EXPECT_FALSE(usage_sharing_on(shot_env));
  on_menu_event(app, services, "help:telemetry", shot_env);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(AppMenu, EventsReachTheRightWindows) {
  pick("app:about");
  pick("help:shortcuts");
  pick("help:welcome");
  pick("ui:rename");
  pick("ui:");
  pick("window:new-grid");
  pick("tray:show");
  pick("help:unknown");
  EXPECT_EQ(log, (std::vector<std::string>{"show_main_window", "show_main_window", "page pick rename", "page pick ",
                                           "open_grid 0"}));
  auto events = fake.events.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "korvane://about");
  EXPECT_EQ(events[1].name, "korvane://shortcuts");
  EXPECT_EQ(events[2].name, "korvane://welcome");
  for (const auto& e : events) {
    EXPECT_TRUE(e.to_all());
    EXPECT_EQ(e.payload, nullptr);
  }
}

TEST_F(AppMenu, IssuePages) {
  EXPECT_EQ(url_encode("26.1 \u00b7 x86_64"), "26.1%20%C2%B7%20x86_64");
  EXPECT_EQ(url_encode("1.4.0-beta.2"), "1.4.0-beta.2");
  EXPECT_EQ(url_encode("a+b/c"), "a%2Bb%2Fc");
  EXPECT_EQ(url_encode(""), "");
  auto url = issue_url("bug", "https://github.com/o/r", "0.1.14", "Debian 12");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with(
      "https://github.com/o/r/issues/new?template=bug.yml&version=0.1.14&macos=Debian%2012%20%C2%B7%20"));
  auto bad = issue_url("Bug", "r", "v", "o");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown issue kind Bug");

  pick("help:feedback");
  ASSERT_EQ(fake.opener.calls.calls().size(), 1u);
  EXPECT_TRUE(fake.opener.calls.calls()[0].find("template=feedback.yml") != std::string::npos);
  fake.opener.calls.fail("open_url", "no handler");
  auto failed = open_issue(app, services, "bug");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no handler");
}

}  // namespace
}  // namespace korvane
