#include "app/folders.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

TEST(ClaudeDir, FollowsConfigVariableThenHomeThenRelative) {
  struct Case {
    Vars vars;
    PasswdEntry passwd;
    std::string expected;
  };
  const Case cases[] = {
      {{{"CLAUDE_CONFIG_DIR", "/cfg/claude"}, {"HOME", "/home/ann"}}, {}, "/cfg/claude"},
      // Taken literally: no `~` expansion, and the empty value is the empty path.
      {{{"CLAUDE_CONFIG_DIR", "~/claude"}, {"HOME", "/home/ann"}}, {}, "~/claude"},
      {{{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/home/ann"}}, {}, ""},
      {{{"HOME", "/home/ann"}}, {"/home/pw", {}}, "/home/ann/.claude"},
      // An empty HOME counts as unset.
      {{{"HOME", ""}}, {"/home/pw", {}}, "/home/pw/.claude"},
      {{}, {}, ".claude"},
  };
  for (const auto& c : cases) {
    const auto env = EnvView::fixed(c.vars, c.passwd);
    EXPECT_EQ(claude_dir(env), std::filesystem::path(c.expected)) << c.expected;
  }
  EXPECT_EQ(korvane_dir(EnvView::fixed({{"CLAUDE_CONFIG_DIR", ""}})), std::filesystem::path("korvane"));
}

TEST(DataDir, XdgDataHomeWithPreviewScreenshotRule) {
  struct Case {
    Vars vars;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{{"HOME", "/home/ann"}}, "/home/ann/.local/share/com.korvane.desktop"},
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}}, "/data/com.korvane.desktop"},
      // A relative value is invalid for XDG and ignored.
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel"}}, "/home/ann/.local/share/com.korvane.desktop"},
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}}, "/home/ann/.local/share/com.korvane.desktop"},
      {{{"HOME", "/home/ann"}, {"KORVANE_PREVIEW", ""}, {"KORVANE_SHOT", "1"}}, std::nullopt},
      {{{"HOME", "/home/ann"}, {"KORVANE_PREVIEW", "1"}}, "/home/ann/.local/share/com.korvane.desktop"},
      {{{"HOME", "/home/ann"}, {"KORVANE_SHOT", "1"}}, "/home/ann/.local/share/com.korvane.desktop"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = data_dir(EnvView::fixed(c.vars));
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.expected.value_or("none");
    if (got) {
      EXPECT_EQ(*got, std::filesystem::path(*c.expected));
    }
  }
}

TEST(LogDir, XdgStateHome) {
  EXPECT_EQ(log_dir(EnvView::fixed({{"HOME", "/home/ann"}})), std::filesystem::path("/home/ann/.local/state/Korvane"));
  EXPECT_EQ(log_dir(EnvView::fixed({{"HOME", "/home/ann"}, {"XDG_STATE_HOME", "/st"}})),
            std::filesystem::path("/st/Korvane"));
  EXPECT_EQ(log_dir(EnvView::fixed({})), std::nullopt);
}

}  // namespace
}  // namespace korvane
