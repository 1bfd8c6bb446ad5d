#include "underway/resume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "base/json.h"
#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

bool no_random(unsigned char*, std::size_t) { return false; }

class EnqueuePrompt : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path folder = dir.path() / "korvane" / "queue";
  fs::path file = folder / "s1.json";
  json read() { return json::parse(read_file(file)); }
};

TEST_F(EnqueuePrompt, CreatesTheQueueWithADueItem) {
  ASSERT_TRUE(
      enqueue_prompt("s1", "/reload-plugins", 1000, EnvView::fixed({{"CLAUDE_CONFIG_DIR", dir.path().string()}})));
  const json q = read();
  ASSERT_EQ(q["items"].size(), 1u);
  const json& item = q["items"][0];
  EXPECT_TRUE(std::regex_match(item["id"].get<std::string>(), std::regex("q_[0-9a-z]{8}")));
  EXPECT_EQ(item["text"], "/reload-plugins");
  EXPECT_EQ(item["createdAt"], 1000);
  EXPECT_EQ(item["runNowAt"], 1000);
  EXPECT_EQ(q["v"], 1);
  EXPECT_EQ(q["paused"], false);
  EXPECT_EQ(q["updatedAt"], 1000);
  // Keys come out in byte order at every level.
  EXPECT_EQ(read_file(file).find("\"items\""), read_file(file).find('"'));
}

TEST_F(EnqueuePrompt, PutsThePromptFirstAndReplacesTheSameText) {
  write_file(
      file, R"({"v":1,"paused":false,"items":[{"id":"q_a","text":"first"},{"id":"q_b","text":"again"}],"extra":true})");
  ASSERT_TRUE(enqueue_prompt_in(folder, "s1", "again", 5));
  const json q = read();
  ASSERT_EQ(q["items"].size(), 2u);
  EXPECT_EQ(q["items"][0]["text"], "again");
  EXPECT_NE(q["items"][0]["id"], "q_b");
  EXPECT_EQ(q["items"][1]["id"], "q_a");
  EXPECT_EQ(q["extra"], true);
}

TEST_F(EnqueuePrompt, Refusals) {
  EXPECT_EQ(enqueue_prompt_in(folder, "a/b", "x", 1).error(), "bad session id");
  EXPECT_EQ(enqueue_prompt_in(folder, "a..b", "x", 1).error(), "bad session id");

  const std::string paused = R"({"paused":true,"items":[]})";
  write_file(file, paused);
  EXPECT_EQ(enqueue_prompt_in(folder, "s1", "x", 1).error(), "queue paused");
  EXPECT_EQ(read_file(file), paused);

  // A file that cannot be read is left as it is.
  write_file(file, "{\"items\": [");
  auto broken = enqueue_prompt_in(folder, "s1", "x", 1);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("leaving it untouched"), std::string::npos);
  EXPECT_EQ(read_file(file), "{\"items\": [");

  // No random bytes: no item with a made-up id.
  fs::remove(file);
  EXPECT_FALSE(enqueue_prompt_in(folder, "s1", "x", 1, no_random));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(EnqueuePrompt, NullOrNonObjectFileCountsAsAnEmptyQueue) {
  for (const char* text : {"null", "[1,2]"}) {
    write_file(file, text);
    ASSERT_TRUE(enqueue_prompt_in(folder, "s1", "x", 1)) << text;
    EXPECT_EQ(read()["items"].size(), 1u);
  }
}

TEST(NewItemId, UsesTheRandomBytesModulo36) {
  auto fixed = [](unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(35 + i);  // 35 -> z, 36 -> 0, ...
    return true;
  };
  EXPECT_EQ(new_item_id(fixed).value(), "q_z0123456");
  EXPECT_FALSE(new_item_id(no_random));
}

}  // namespace
}  // namespace korvane
