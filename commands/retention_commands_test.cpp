#include <sys/stat.h>

#include "commands/small_commands_fixture.h"
#include "transcripts/retention.h"

namespace korvane {
namespace {

using testing::read_file;
using testing::SmallCommands;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class Retention : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path settings = dir.path() / "settings.json";
  EnvView env = EnvView::fixed({{"CLAUDE_CONFIG_DIR", dir.path().string()}});
};

TEST_F(Retention, GetReadsNonNegativeIntegersOnly) {
  EXPECT_EQ(retention_get(env), 30u);
  const std::pair<const char*, std::uint64_t> cases[] = {
      {R"({"cleanupPeriodDays": 14})", 14},
      {R"({"cleanupPeriodDays": 0})", 0},
      {R"({"cleanupPeriodDays": -5})", 30},
      {R"({"cleanupPeriodDays": 30.5})", 30},
      {R"({"cleanupPeriodDays": 30.0})", 30},
      {R"({"cleanupPeriodDays": "7"})", 30},
      {R"([1])", 30},
      {"not json", 30},
  };
  for (const auto& [text, days] : cases) {
    write_file(settings, text);
    EXPECT_EQ(retention_get(env), days) << text;
  }
}

TEST_F(Retention, SetEditsOnlyTheOneValue) {
  const std::tuple<std::string, std::uint64_t, std::string> cases[] = {
      // No file, an empty file and an empty object all become the four-line file.
      {"", 14, "{\n  \"cleanupPeriodDays\": 14\n}\n"},
      {" \n\t", 14, "{\n  \"cleanupPeriodDays\": 14\n}\n"},
      {"{}", 3, "{\n  \"cleanupPeriodDays\": 3\n}\n"},
      // A one-line object gets the member inserted after its brace.
      {R"({"model": "opus"})", 7, "{\n  \"cleanupPeriodDays\": 7,\"model\": \"opus\"}"},
      // The first member's indentation is taken over, tabs included.
      {"{\n\t\"model\": \"opus\"\n}\n", 7, "{\n\t\"cleanupPeriodDays\": 7,\n\t\"model\": \"opus\"\n}\n"},
      {"{\r\n    \"a\": 1\r\n}", 9, "{\n    \"cleanupPeriodDays\": 9,\r\n    \"a\": 1\r\n}"},
      // Only the digits of an existing value change.
      {"{\n  \"cleanupPeriodDays\":  30,\n  \"x\": [1, 2]\n}\n", 90,
       "{\n  \"cleanupPeriodDays\":  90,\n  \"x\": [1, 2]\n}\n"},
      {R"({"a":{"b":1},"cleanupPeriodDays":-1.5e2})", 5, R"({"a":{"b":1},"cleanupPeriodDays":5})"},
  };
  for (const auto& [before, days, after] : cases) {
    if (before.empty()) {
      fs::remove(settings);
    } else {
      write_file(settings, before);
    }
    auto stored = retention_set(days, env);
    ASSERT_TRUE(stored) << before << ": " << stored.error();
    EXPECT_EQ(*stored, days);
    EXPECT_EQ(read_file(settings), after) << before;
    EXPECT_FALSE(fs::exists(dir.path() / "settings.json.korvane-tmp"));
  }
}

TEST_F(Retention, RefusesWhatItCannotChangeSafely) {
  const std::string path = settings.string();
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cleanupPeriodDays": "30"})", "Could not change " + path + " safely, leaving it untouched"},
      {R"({"cleanupPeriodDays": null})", "Could not change " + path + " safely, leaving it untouched"},
      // The quoted name first occurs in a nested object: the top-level value would stay.
      {R"({"x": {"cleanupPeriodDays": 1}, "cleanupPeriodDays": 2})",
       "Could not change " + path + " safely, leaving it untouched"},
      {R"({"cleanup\u0050eriodDays": 2})", "cleanupPeriodDays not found in the text"},
      {"[1, 2]", path + " is not a JSON object, leaving it untouched"},
      {"\"text\"", path + " is not a JSON object, leaving it untouched"},
  };
  for (const auto& [text, error] : cases) {
    write_file(settings, text);
    auto stored = retention_set(7, env);
    ASSERT_FALSE(stored) << text;
    EXPECT_EQ(stored.error(), error);
    EXPECT_EQ(read_file(settings), text);
  }
  write_file(settings, "{\"a\": ");
  auto broken = retention_set(7, env);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with(path + " is not valid JSON, leaving it untouched: ")) << broken.error();
  EXPECT_EQ(read_file(settings), "{\"a\": ");

  EXPECT_EQ(retention_set(0, env).error(), "Retention must be at least one day.");
  write_file(settings, "\xff");
  EXPECT_EQ(retention_set(7, env).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(
      retention_set(7, EnvView::fixed({{"CLAUDE_CONFIG_DIR", dir.path().string()}, {"KORVANE_PREVIEW", ""}})).error(),
      "Not available in a preview.");
}

TEST_F(Retention, KeepsTheModeAndALinkedFile) {
  TempDir dotfiles;
  const fs::path real = dotfiles.path() / "claude-settings.json";
  write_file(real, "{\"model\": \"opus\"}");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  fs::create_symlink(real, settings);
  ASSERT_TRUE(retention_set(21, env));
  EXPECT_TRUE(fs::is_symlink(settings));
  EXPECT_EQ(read_file(real), "{\n  \"cleanupPeriodDays\": 21,\"model\": \"opus\"}");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists(dotfiles.path() / "claude-settings.json.korvane-tmp"));

  // A link to nowhere is not replaced by a file.
  fs::remove(settings);
  fs::create_symlink(dotfiles.path() / "missing.json", settings);
  EXPECT_FALSE(retention_set(21, env));
  EXPECT_TRUE(fs::is_symlink(settings));
}

TEST_F(Retention, AFileChangedMeanwhileIsLeftAsItIs) {
  write_file(settings, "{\"cleanupPeriodDays\": 30}");
  auto stored = retention_set(7, env, [&] { write_file(settings, "{\"cleanupPeriodDays\": 45}"); });
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Could not change " + settings.string() + " safely, leaving it untouched");
  EXPECT_EQ(read_file(settings), "{\"cleanupPeriodDays\": 45}");
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.korvane-tmp"));
}

TEST_F(SmallCommands, RetentionAndCostsThroughTheDispatch) {
  EXPECT_EQ(*call("costs_cached"), json());
  write_file(data / "ccusage-daily.json", R"({"fetchedAt": 5, "data": {"daily": []}})");
  EXPECT_EQ(*call("costs_cached"), json::parse(R"({"fetchedAt": 5, "data": {"daily": []}})"));
  EXPECT_EQ(*call("retention_get"), 30);
  EXPECT_EQ(*call("retention_set", {{"days", 14}}), 14);
  EXPECT_EQ(read_file(claude / "settings.json"), "{\n  \"cleanupPeriodDays\": 14\n}\n");
  EXPECT_EQ(*call("retention_get"), 14);
}

}  // namespace
}  // namespace korvane
