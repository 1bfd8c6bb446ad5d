#include <set>
#include <thread>

#include "commands/small_commands_fixture.h"
#include "supervision/page_requests.h"
#include "supervision/queue_files.h"
#include "underway/resume.h"

namespace korvane {
namespace {

using testing::read_file;
using testing::SmallCommands;
using testing::write_file;
namespace fs = std::filesystem;

TEST(NormalizeName, CollapsesWhiteSpace) {
  EXPECT_EQ(normalize_name("  my\tbig   agent\n"), "my big agent");
  EXPECT_EQ(normalize_name("\u00A0a\u2003b\u3000"), "a b");
  EXPECT_EQ(normalize_name(" \t\n"), "");
}

TEST_F(SmallCommands, FillAndRenameWriteOneCompactRequest) {
  ASSERT_TRUE(call("fill_session", {{"sessionId", "s1"}, {"text", "line one\nline two"}}));
  const std::string fill = read_file(shared / "fill/s1.json");
  const json parsed = json::parse(fill);
  EXPECT_EQ(fill,
            "{\"at\":" + std::to_string(parsed["at"].get<std::uint64_t>()) + ",\"text\":\"line one\\nline two\"}");
  EXPECT_FALSE(fs::exists(shared / "fill/.s1.json.tmp"));

  ASSERT_TRUE(call("rename_session", {{"sessionId", "s1"}, {"name", "  my\tbig   agent\n"}}));
  const json rename = json::parse(read_file(shared / "fill/s1.json"));
  EXPECT_EQ(rename["args"], "my big agent");
  EXPECT_EQ(rename["command"], "rename");
  EXPECT_EQ(rename.size(), 3u);
}

TEST_F(SmallCommands, RequestRefusals) {
  EXPECT_EQ(call("fill_session", {{"sessionId", "a..b"}, {"text", "x"}}).error(), "bad session id");
  EXPECT_EQ(call("rename_session", {{"sessionId", "a/b"}, {"name", "x"}}).error(), "bad session id");
  EXPECT_EQ(call("rename_session", {{"sessionId", "s"}, {"name", " \t "}}).error(), "A name needs 1 to 80 characters.");
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "\u00E9";  // two bytes each
  EXPECT_TRUE(call("rename_session", {{"sessionId", "s"}, {"name", eighty}}));
  EXPECT_EQ(call("rename_session", {{"sessionId", "s"}, {"name", eighty + "e"}}).error(),
            "A name needs 1 to 80 characters.");
  EXPECT_FALSE(fs::exists(shared / "fill/a..b.json"));
}

TEST_F(SmallCommands, PreviewWritesNoRequestsOrQueues) {
  set_env("KORVANE_PREVIEW", "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(*call("fill_session", {{"sessionId", "0123456789"}, {"text", "hi"}}), json());
  EXPECT_EQ(*call("rename_session", {{"sessionId", "abc"}, {"name", " a  b "}}), json());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[preview] fill 01234567: hi\n[preview] rename abc: a b\n");
  EXPECT_EQ(call("fill_session", {{"sessionId", "../x"}, {"text", "hi"}}).error(), "bad session id");
  EXPECT_EQ(*call("queue_save", {{"sessionId", "../x"}, {"queue", json::object()}}), json());
  EXPECT_EQ(*call("queue_move", {{"from", "a"}, {"to", "a"}}), json());
  EXPECT_FALSE(fs::exists(shared));
}

TEST_F(SmallCommands, QueueSaveWritesPrettySortedKeys) {
  ASSERT_TRUE(call("queue_save", {{"sessionId", "s1"}, {"queue", {{"paused", false}, {"items", json::array()}}}}));
  const std::string text = read_file(shared / "queue/s1.json");
  const auto at = json::parse(text)["updatedAt"].get<std::uint64_t>();
  EXPECT_EQ(text,
            "{\n  \"items\": [],\n  \"paused\": false,\n  \"updatedAt\": " + std::to_string(at) + ",\n  \"v\": 1\n}");
  EXPECT_FALSE(fs::exists(shared / "queue/.s1.json.tmp"));

  ASSERT_TRUE(call("queue_save", {{"sessionId", "s2"}, {"queue", nullptr}}));
  EXPECT_EQ(json::parse(read_file(shared / "queue/s2.json")).size(), 2u);
  EXPECT_EQ(call("queue_save", {{"sessionId", "s3"}, {"queue", json::array()}}).error(),
            "A queue must be a JSON object.");
  EXPECT_EQ(call("queue_save", {{"sessionId", "a/b"}, {"queue", json::object()}}).error(), "bad session id");
  EXPECT_FALSE(fs::exists(shared / "queue/s3.json"));
}

// A queue is page state like the others: one past their size cap is refused and
// the file on disk stays as it was.
TEST_F(SmallCommands, QueueSaveRefusesAQueuePastThePageStateCap) {
  ASSERT_TRUE(call("queue_save", {{"sessionId", "big"}, {"queue", {{"items", json::array()}}}}));
  const std::string before = read_file(shared / "queue/big.json");
  json items = json::array();
  for (int i = 0; i < 160000; ++i) items.push_back({{"id", "q_" + std::to_string(i)}, {"text", "go on"}});
  EXPECT_EQ(call("queue_save", {{"sessionId", "big"}, {"queue", {{"items", items}}}}).error(), kPageStateTooLarge);
  EXPECT_TRUE(read_file(shared / "queue/big.json") == before);
}

TEST_F(SmallCommands, QueueSaveKeepsItemsAddedSinceThePagesCopy) {
  // The page edits the version it saw (updatedAt 1000): it deleted q_old and added q_new.
  write_file(shared / "queue/s1.json",
             R"({"v":1,"paused":false,"updatedAt":2000,"items":[
               {"id":"q_reload","text":"/reload-plugins","createdAt":2000,"runNowAt":2000},
               {"id":"q_old","text":"old","createdAt":500}]})");
  const json page =
      json::parse(R"({"v":1,"paused":false,"updatedAt":1000,"items":[{"id":"q_new","text":"new","createdAt":1500}]})");
  ASSERT_TRUE(call("queue_save", {{"sessionId", "s1"}, {"queue", page}}));
  std::vector<std::string> ids;
  const json saved = json::parse(read_file(shared / "queue/s1.json"));
  for (const auto& item : saved["items"]) ids.push_back(item["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"q_reload", "q_new"}));
}

TEST_F(SmallCommands, PageDeletionsStickWhileOtherWritersItemsSurvive) {
  // Every page save edits the same copy (updatedAt 1): the page never learns the
  // time its own saves wrote. "+" runs enqueue_prompt of another writer.
  struct Case {
    std::vector<std::string> steps;  // page saves (item texts joined by ",") or "+"
    std::set<std::string> left;
  };
  const Case cases[] = {
      {{"x", ""}, {}},
      {{"x,z", "z"}, {"z"}},
      {{"x", "+", ""}, {"resume"}},
      {{"+", "x", "x,y", "y"}, {"resume", "y"}},
      {{"x", "", ""}, {}},
  };
  int round = 0;
  for (const auto& c : cases) {
    const std::string id = "d" + std::to_string(round++);
    for (const auto& step : c.steps) {
      if (step == "+") {
        ASSERT_TRUE(enqueue_prompt(id, "resume", now_ms()));
        continue;
      }
      json items = json::array();
      for (std::size_t at = 0; at < step.size(); at += 2) {
        const std::string text(1, step[at]);
        items.push_back({{"id", "q_" + text}, {"text", text}, {"createdAt", 2}});
      }
      ASSERT_TRUE(call("queue_save", {{"sessionId", id}, {"queue", {{"updatedAt", 1}, {"items", items}}}}));
    }
    std::set<std::string> texts;
    const json saved = json::parse(read_file(shared / "queue" / (id + ".json")));
    for (const auto& item : saved["items"]) texts.insert(item["text"]);
    EXPECT_EQ(texts, c.left) << saved.dump();
  }
}

TEST_F(SmallCommands, ConcurrentPageSaveAndEnqueueLoseNeitherItem) {
  for (int round = 0; round < 30; ++round) {
    const std::string id = "s" + std::to_string(round);
    // The page's copy: the empty queue it got from the last delta.
    write_file(shared / "queue" / (id + ".json"), R"({"v":1,"paused":false,"updatedAt":1,"items":[]})");
    const json page =
        json::parse(R"({"v":1,"paused":false,"updatedAt":1,"items":[{"id":"q_page","text":"mine","createdAt":2}]})");
    std::thread underway([&] { EXPECT_TRUE(enqueue_prompt(id, "resume", now_ms())); });
    EXPECT_TRUE(call("queue_save", {{"sessionId", id}, {"queue", page}}));
    underway.join();
    std::set<std::string> texts;
    const json saved = json::parse(read_file(shared / "queue" / (id + ".json")));
    for (const auto& item : saved["items"]) texts.insert(item["text"]);
    EXPECT_EQ(texts, (std::set<std::string>{"mine", "resume"})) << "round " << round;
  }
}

TEST_F(SmallCommands, QueueMoveThroughTheDispatch) {
  write_file(shared / "queue/a.json", R"({"items":[{"id":"q1"}]})");
  ASSERT_TRUE(call("queue_move", {{"from", "a"}, {"to", "b"}}));
  EXPECT_TRUE(fs::exists(shared / "queue/b.json"));
  EXPECT_EQ(call("queue_move", {{"from", "b"}, {"to", "b"}}).error(), "bad session id");
}

}  // namespace
}  // namespace korvane
