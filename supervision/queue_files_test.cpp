#include "supervision/queue_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(WriteJsonAtomic, WritesPrettySortedJsonThroughATemporaryFile) {
  TempDir dir;
  const fs::path path = dir.path() / "abc.sent.json";
  ASSERT_TRUE(write_json_atomic(path, json::parse(R"({"v":1,"sent":[{"id":"q","at":2}]})")));
  EXPECT_EQ(read_file(path),
            "{\n  \"sent\": [\n    {\n      \"at\": 2,\n      \"id\": \"q\"\n    }\n  ],\n  \"v\": 1\n}");
  EXPECT_FALSE(fs::exists(dir.path() / "abc.sent.json.tmp"));

  auto missing = write_json_atomic(dir.path() / "none" / "x.json", json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

TEST(JsonTime, AcceptsEveryNumber) {
  EXPECT_EQ(json_time(json(5)), 5);
  EXPECT_EQ(json_time(json(-5)), -5);
  EXPECT_EQ(json_time(json(2.9)), 2);
  EXPECT_EQ(json_time(json(-2.9)), -2);
  EXPECT_EQ(json_time(json(1e30)), INT64_MAX);
  EXPECT_EQ(json_time(json(18446744073709551615ull)), INT64_MAX);
  EXPECT_EQ(json_time(json("5")), std::nullopt);
  EXPECT_EQ(json_time(json()), std::nullopt);
}

TEST(QueueLists, IdsAndMissingItems) {
  const json items = json::parse(R"([{"id":"a"},{"id":"b"},{"text":"no id"},3,{"id":7}])");
  EXPECT_EQ(item_ids(items), (std::vector<std::string>{"a", "b"}));
  const auto missing = items_missing_from(items, {"b"});
  EXPECT_EQ(json(missing), json::parse(R"([{"id":"a"},{"text":"no id"},3,{"id":7}])"));
  EXPECT_TRUE(item_ids(json::object()).empty());
}

TEST(QueueLists, SortByAtIsStableWithMissingTimesFirst) {
  std::vector<json> entries = {json{{"at", 5}, {"n", 1}}, json{{"at", 2}, {"n", 2}}, json{{"n", 3}},
                               json{{"at", 2}, {"n", 4}}};
  sort_by_at(entries);
  std::vector<int> order;
  for (const auto& e : entries) order.push_back(e["n"].get<int>());
  EXPECT_EQ(order, (std::vector<int>{3, 2, 4, 1}));
}

TEST(QueueLock, OneMutexPerSessionFile) {
  TempDir dir;
  EXPECT_EQ(&queue_lock(dir.path(), "a"), &queue_lock(dir.path() / ".", "a"));
  EXPECT_NE(&queue_lock(dir.path(), "a"), &queue_lock(dir.path(), "b"));
}

}  // namespace
}  // namespace korvane
