#include "supervision/queue_move.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class QueueMove : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path q(const std::string& name) { return dir.path() / name; }
  json read(const std::string& name) { return json::parse(read_file(q(name))); }
};

TEST_F(QueueMove, RefusesBadIds) {
  write_file(q("a.json"), R"({"items":[]})");
  write_file(q("victim.sent.json"), R"({"sent":[]})");
  // Another session's sent log, the folder itself, options and dots are no ids.
  for (auto [from, to] : {std::pair{"a", "a"},
                          {"", "b"},
                          {"a", ""},
                          {"a", "x/y"},
                          {"a..b", "c"},
                          {"a", "../c"},
                          {"victim.sent", "a"},
                          {"a", "victim.sent"},
                          {"a", "."},
                          {".", "a"},
                          {"-rf", "a"},
                          {"a", "b.c"},
                          {"a", "a\nb"}}) {
    auto moved = queue_move_in(dir.path(), from, to);
    ASSERT_FALSE(moved) << from << " → " << to;
    EXPECT_EQ(moved.error(), "bad session id");
  }
  EXPECT_TRUE(fs::exists(q("a.json")));
  EXPECT_EQ(read_file(q("victim.sent.json")), R"({"sent":[]})");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST_F(QueueMove, RenamesWhenTheTargetHasNoQueue) {
  const std::string text = R"({"items":[{"id":"q1"}],"updatedAt":7})";
  write_file(q("a.json"), text);
  ASSERT_TRUE(queue_move_in(dir.path(), "a", "b"));
  EXPECT_FALSE(fs::exists(q("a.json")));
  EXPECT_EQ(read_file(q("b.json")), text);
}

TEST_F(QueueMove, MergesMissingItemsAfterTheTargetsOwn) {
  write_file(q("a.json"), R"({"v":1,"paused":true,"items":[{"id":"q2","text":"from a"},{"id":"q3"}]})");
  write_file(q("b.json"), R"({"v":1,"paused":false,"items":[{"id":"q1"},{"id":"q2","text":"from b"}],"updatedAt":1})");
  ASSERT_TRUE(queue_move_in(dir.path(), "a", "b"));
  const json b = read("b.json");
  EXPECT_EQ(b["items"], json::parse(R"([{"id":"q1"},{"id":"q2","text":"from b"},{"id":"q3"}])"));
  EXPECT_EQ(b["paused"], false);
  EXPECT_GT(b["updatedAt"].get<std::uint64_t>(), 1u);
  EXPECT_FALSE(fs::exists(q("a.json")));
}

TEST_F(QueueMove, MergesSentLogsKeepingTheNewest200) {
  json a = json::array(), b = json::array();
  for (int i = 0; i < 150; ++i) {
    a.push_back({{"id", "a" + std::to_string(i)}, {"at", 2 * i}});
    b.push_back({{"id", "b" + std::to_string(i)}, {"at", 2 * i + 1}});
  }
  write_file(q("a.sent.json"), json{{"sent", a}, {"v", 1}}.dump());
  write_file(q("b.sent.json"), json{{"sent", b}, {"v", 1}}.dump());
  ASSERT_TRUE(queue_move_in(dir.path(), "a", "b"));
  const json log = read("b.sent.json");
  ASSERT_EQ(log["sent"].size(), 200u);
  EXPECT_EQ(log["sent"][0]["at"], 100);
  EXPECT_EQ(log["sent"][199]["at"], 299);
  EXPECT_EQ(log["v"], 1);
  EXPECT_FALSE(fs::exists(q("a.sent.json")));
}

TEST_F(QueueMove, KeepsAnUnreadableTargetLog) {
  write_file(q("a.sent.json"), R"({"sent":[{"id":"x","at":1}]})");
  write_file(q("b.sent.json"), "{broken");
  EXPECT_FALSE(queue_move_in(dir.path(), "a", "b"));
  EXPECT_EQ(read_file(q("b.sent.json")), "{broken");
  EXPECT_TRUE(fs::exists(q("a.sent.json")));
}

}  // namespace
}  // namespace korvane
