#include <fcntl.h>
#include <sys/stat.h>

#include "agents/plugin_freshness.h"
#include "commands/small_commands_fixture.h"

namespace korvane {
namespace {

using testing::read_file;
using testing::SmallCommands;
using testing::write_file;
namespace fs = std::filesystem;

void set_mtime_ms(const fs::path& path, std::int64_t ms, bool link = false) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000 + 123;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0);
}

class PluginFreshness : public SmallCommands {
 protected:
  fs::path market = dir.path() / "market";
  void folder_marketplace(const std::string& source) {
    write_file(claude / "plugins/known_marketplaces.json",
               json{{"korvane", {{"source", {{"source", "directory"}, {"path", market.string()}}}}}}.dump());
    write_file(market / ".claude-plugin/marketplace.json",
               json{{"plugins",
                     json::array({{{"name", "other"}, {"source", "./x"}}, {{"name", "korvane"}, {"source", source}}})}}
                   .dump());
  }
};

TEST_F(PluginFreshness, NewestTimeUnderHooksAndMetadata) {
  EXPECT_EQ(*call("plugin_changed_at"), json());
  folder_marketplace("./plugin");
  const fs::path plugin = market / "plugin";
  write_file(plugin / "hooks/a.sh", "x");
  write_file(plugin / "hooks/deep/b.sh", "x");
  write_file(plugin / ".claude-plugin/plugin.json", "{}");
  write_file(plugin / "other/newest", "x");  // outside the two folders
  set_mtime_ms(plugin / "hooks/a.sh", 1'000'000'000'000);
  set_mtime_ms(plugin / "hooks/deep/b.sh", 1'700'000'000'456);
  set_mtime_ms(plugin / ".claude-plugin/plugin.json", 1'600'000'000'000);
  set_mtime_ms(plugin / "other/newest", 1'800'000'000'000);
  EXPECT_EQ(*call("plugin_changed_at"), 1'700'000'000'456u);

  // A link counts with its own time; the folder it names is not entered.
  write_file(dir.path() / "elsewhere/new", "x");
  set_mtime_ms(dir.path() / "elsewhere/new", 1'900'000'000'000);
  fs::create_directory_symlink(dir.path() / "elsewhere", plugin / "hooks/link");
  set_mtime_ms(plugin / "hooks/link", 1'750'000'000'000, true);
  EXPECT_EQ(*call("plugin_changed_at"), 1'750'000'000'000u);

  fs::remove_all(plugin / "hooks");
  EXPECT_EQ(*call("plugin_changed_at"), 1'600'000'000'000u);
}

TEST_F(PluginFreshness, FolderRules) {
  folder_marketplace("./");
  write_file(market / "hooks/h", "x");
  EXPECT_EQ(plugin_folder(claude), market / "./");
  EXPECT_NE(*call("plugin_changed_at"), json());

  fs::remove(claude / "plugins/known_marketplaces.json");
  write_file(claude / "plugins/installed_plugins.json", R"({"plugins":{"korvane@korvane":[]}})");
  EXPECT_EQ(plugin_folder(claude), std::nullopt);
  write_file(claude / "plugins/installed_plugins.json",
             json{{"plugins", {{"korvane@korvane", json::array({{{"installPath", market.string()}}})}}}}.dump());
  EXPECT_EQ(plugin_folder(claude), market);
  write_file(claude / "plugins/installed_plugins.json",
             json{{"plugins", {{"korvane@korvane", {{"installPath", "/p"}}}}}}.dump());
  EXPECT_EQ(plugin_folder(claude), fs::path("/p"));
  // Another kind of marketplace falls through to the installed entry.
  write_file(claude / "plugins/known_marketplaces.json", R"({"korvane":{"source":{"source":"github","repo":"x"}}})");
  EXPECT_EQ(plugin_folder(claude), fs::path("/p"));
}

TEST_F(PluginFreshness, ReloadQueuesThePromptFirst) {
  EXPECT_EQ(*call("plugin_reload", {{"sessionIds", json::array()}}), 0);
  write_file(shared / "queue/paused1.json", R"({"paused":true,"items":[]})");
  write_file(shared / "queue/paused2.json", R"({"paused":true,"items":[]})");
  EXPECT_EQ(call("plugin_reload", {{"sessionIds", {"paused1", "paused2"}}}).error(), "queue paused");
  EXPECT_EQ(*call("plugin_reload", {{"sessionIds", {"paused1", "open", "a/b"}}}), 1);
  const json queue = json::parse(read_file(shared / "queue/open.json"));
  EXPECT_EQ(queue["items"][0]["text"], "/reload-plugins");
  EXPECT_EQ(queue["items"][0]["runNowAt"], queue["items"][0]["createdAt"]);

  set_env("KORVANE_PREVIEW", "");
  EXPECT_EQ(*call("plugin_reload", {{"sessionIds", {"x"}}}), 0);
  EXPECT_FALSE(fs::exists(shared / "queue/x.json"));
}

}  // namespace
}  // namespace korvane
