#include "agents/plugin.h"

#include <gmock/gmock.h>

#include "agents/test_support.h"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;

class PluginTest : public AgentsTest {};

TEST_F(PluginTest, InstallAddsTheShippedMarketplaceThenInstalls) {
  const auto folder = shipped_marketplace();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(fs::exists(*folder / "korvane" / "hooks" / "hooks.json"));
  EXPECT_EQ(install_plugin(), CommandResult(nullptr));
  EXPECT_THAT(claude_argvs(), ElementsAre(ElementsAre("plugin", "marketplace", "add", folder->string()),
                                          ElementsAre("plugin", "install", "korvane@korvane")));
  // A failed marketplace step does not matter when the install works anyway.
  write_scenario({{"commands", {{"plugin marketplace add", {{"stderr", "odd"}, {"exit", 1}}}}}});
  EXPECT_EQ(install_plugin(), CommandResult(nullptr));
}

TEST_F(PluginTest, InstallFailures) {
  write_scenario(
      {{"commands", {{"plugin install", {{"stdout", "out text\n"}, {"stderr", " err text "}, {"exit", 1}}}}}});
  EXPECT_EQ(install_plugin(), CommandResult(std::unexpected("err text")));
  write_scenario({{"commands", {{"plugin install", {{"stdout", "  only out\n"}, {"exit", 1}}}}}});
  EXPECT_EQ(install_plugin(), CommandResult(std::unexpected("only out")));
  // The step that failed first is named with its message, before the install's.
  write_scenario({{"commands",
                   {{"plugin marketplace add", {{"stderr", "✘ Failed to add marketplace: disk full\n"}, {"exit", 1}}},
                    {"plugin install", {{"stderr", "✘ Plugin \"korvane\" not found\n"}, {"exit", 1}}}}}});
  EXPECT_EQ(install_plugin(), CommandResult(std::unexpected(
                                  "Adding Korvane's plugin marketplace failed: ✘ Failed to add marketplace: disk full\n"
                                  "Installing the plugin then failed: ✘ Plugin \"korvane\" not found")));

  use_host(base_env(), /*preview=*/true);
  EXPECT_EQ(install_plugin(), CommandResult(std::unexpected("A preview instance installs nothing.")));
  use_host(base_env(), false, /*claude_found=*/false);
  EXPECT_EQ(install_plugin(), CommandResult(std::unexpected("Claude Code was not found on this computer.")));
  EXPECT_EQ(claude_runs().size(), 6u);  // none from the refusals
}

TEST_F(PluginTest, TheRefreshPassUpdatesOnlyAMarketplaceFromElsewhere) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"korvane":{"source":{"source":"github","repo":"Korvane/korvane"}}})", true},
      {R"({"korvane":{"source":{"source":"directory","path":"/x"}}})", false},
      {R"({"other":{"source":{"source":"github"}}})", false},
      {R"({"korvane":{"source":{"source":7}}})", false},
      {R"({"korvane":{"source":"github"}})", false},
      {"not json", false},
  };
  for (const auto& [file, refreshed] : cases) {
    write_file(claude_dir_ / "plugins" / "known_marketplaces.json", file);
    fs::remove(claude_dir_ / ".fake" / "log.jsonl");
    ManualClock clock;
    const auto start = clock.monotonic();
    sync_plugin_run_pass(clock);
    EXPECT_EQ(clock.monotonic() - start, std::chrono::seconds(60 + 21600));
    if (refreshed) {
      EXPECT_THAT(claude_argvs(), ElementsAre(ElementsAre("plugin", "marketplace", "update", "korvane"),
                                              ElementsAre("plugin", "update", "korvane@korvane")))
          << file;
    } else {
      EXPECT_TRUE(claude_runs().empty()) << file;
    }
  }
}

}  // namespace
}  // namespace korvane::testing
