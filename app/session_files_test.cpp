#include "app/session_files.h"

#include <gtest/gtest.h>

#include "base/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text;

TEST(ProjectFolderName, EveryOtherCharacterBecomesOneDash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/Users/ann/my app", "-Users-ann-my-app"},
      {"/Users/ann/.cfg", "-Users-ann--cfg"},
      {"", ""},
      {"/home/zoë/日本", "-home-zo----"},  // one dash per scalar value, whatever its length
      {"a\xF0\x9F\x98\x80z", "a-z"},
      {"AZaz09_-.", "AZaz09---"},
  };
  for (const auto& [cwd, expected] : cases) EXPECT_EQ(project_folder_name(cwd), expected) << cwd;
}

class ClaudeFolder : public ::testing::Test {
 protected:
  fs::path claude() const { return tmp_.path(); }
  fs::path sessions() const { return tmp_.path() / "korvane" / "sessions"; }
  fs::path make_transcript(const std::string& project, const std::string& id) const {
    const fs::path dir = claude() / "projects" / project;
    fs::create_directories(dir);
    write_text(dir / (id + ".jsonl"), "{}\n");
    return dir / (id + ".jsonl");
  }
  TempDir tmp_;
};

TEST_F(ClaudeFolder, FindTranscriptDirectThenWalk) {
  EXPECT_EQ(find_transcript("s1", "/Users/ann/my app", claude()), std::nullopt);  // no projects folder

  const auto direct = make_transcript("-Users-ann-my-app", "s1");
  EXPECT_EQ(find_transcript("s1", "/Users/ann/my app", claude()), direct);

  // The transcript lies in another project folder: the walk finds it; a plain
  // file among the project folders never matches.
  write_text(claude() / "projects" / "stray", "x");
  const auto moved = make_transcript("-elsewhere", "s2");
  EXPECT_EQ(find_transcript("s2", "/Users/ann/my app", claude()), moved);
  EXPECT_EQ(find_transcript("s3", "/Users/ann/my app", claude()), std::nullopt);
}

TEST_F(ClaudeFolder, FindTranscriptRefusesIdsThatLeaveTheFolder) {
  // "<projects>/<folder>/../secret.jsonl" names a file outside any project folder.
  make_transcript("", "secret");
  fs::create_directories(claude() / "projects" / "-p");
  write_text(claude() / "projects" / "-p" / ".jsonl", "x");
  for (const char* id : {"../secret", "a/b", ""}) {
    EXPECT_EQ(find_transcript(id, "/p", claude()), std::nullopt) << id;
  }
}

TEST_F(ClaudeFolder, HasTranscriptTakesMissingMembersAsEmpty) {
  make_transcript("-w", "s1");
  EXPECT_TRUE(has_transcript(json{{"sessionId", "s1"}, {"cwd", "/w"}}, claude()));
  EXPECT_TRUE(has_transcript(json{{"sessionId", "s1"}, {"cwd", 5}}, claude()));  // found by the walk
  EXPECT_FALSE(has_transcript(json{{"sessionId", 7}, {"cwd", "/w"}}, claude()));
  EXPECT_FALSE(has_transcript(json::array({"s1", "/w"}), claude()));
  EXPECT_FALSE(has_transcript(json(nullptr), claude()));
}

TEST_F(ClaudeFolder, ListsOnlyRecordFilesWithTheirMark) {
  SessionCache cache;
  ManualClock clock;
  EXPECT_TRUE(cache.list(claude(), clock).empty());  // no sessions folder

  fs::create_directories(sessions());
  make_transcript("-w", "s1");
  write_text(sessions() / "s1.json", R"({"sessionId":"s1","cwd":"/w","hasTranscript":false,"name":"n"})");
  write_text(sessions() / "s1.json.tmp", R"({"sessionId":"tmp"})");
  write_text(sessions() / ".json", R"({"sessionId":"dot"})");
  write_text(sessions() / "notes.txt", R"({"sessionId":"txt"})");
  write_text(sessions() / "list.json", "[1,2]");

  const auto records = cache.list(claude(), clock);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (json{{"sessionId", "s1"}, {"cwd", "/w"}, {"hasTranscript", true}, {"name", "n"}}));
}

TEST_F(ClaudeFolder, NullRecordCarriesOnlyItsMark) {
  SessionCache cache;
  ManualClock clock;
  fs::create_directories(sessions());
  write_text(sessions() / "n.json", "null");
  const auto records = cache.list(claude(), clock);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (json{{"hasTranscript", false}}));
}

TEST_F(ClaudeFolder, BrokenRecordIsLeftOutUntilRepaired) {
  SessionCache cache;
  ManualClock clock;
  fs::create_directories(sessions());
  write_text(sessions() / "s.json", R"({"sessionId":"s","name":"first"})");
  ASSERT_EQ(cache.list(claude(), clock).size(), 1u);

  write_text(sessions() / "s.json", R"({"sessionId":"s","na)");
  EXPECT_TRUE(cache.list(claude(), clock).empty());

  write_text(sessions() / "s.json", R"({"sessionId":"s","name":"repaired"})");
  const auto records = cache.list(claude(), clock);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["name"], "repaired");

  fs::remove(sessions() / "s.json");
  EXPECT_TRUE(cache.list(claude(), clock).empty());
}

TEST_F(ClaudeFolder, MissingTranscriptIsLookedForAgainOnlyAfterSixtySeconds) {
  SessionCache cache;
  ManualClock clock;
  fs::create_directories(sessions());
  write_text(sessions() / "s.json", R"({"sessionId":"s","cwd":"/w"})");
  ASSERT_EQ(cache.list(claude(), clock).at(0)["hasTranscript"], false);

  // The transcript appears a few seconds after the record.
  const auto transcript = make_transcript("-w", "s");
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(cache.list(claude(), clock).at(0)["hasTranscript"], false);  // exactly 60 s is not enough
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(cache.list(claude(), clock).at(0)["hasTranscript"], true);

  // A true mark is kept while the record file is unchanged.
  fs::remove(transcript);
  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(cache.list(claude(), clock).at(0)["hasTranscript"], true);
}

TEST(QueueFiles, ListsQueuesWithTheirSentLogs) {
  TempDir tmp;
  write_text(tmp / "a.json", R"({"items":[{"id":"q1"}]})");
  write_text(tmp / "a.sent.json", R"({"sent":[{"id":"q1","at":5}]})");
  write_text(tmp / ".a.json", R"({"items":[]})");  // a writer's hidden temporary file
  write_text(tmp / "b.json", "{broken");
  write_text(tmp / "c.txt", "{}");

  const auto files = list_queue_files(tmp.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].session_id, "a");
  EXPECT_EQ(files[0].queue, json::parse(R"({"items":[{"id":"q1"}]})"));
  EXPECT_EQ(files[0].sent, (std::vector<json>{json::parse(R"({"id":"q1","at":5})")}));

  EXPECT_TRUE(list_queue_files(tmp / "missing").empty());
}

TEST(QueueFiles, SentLogIsEmptyUnlessItHoldsAnArray) {
  TempDir tmp;
  const std::pair<const char*, const char*> bad[] = {
      {"obj", R"({"sent":{"id":1}})"},
      {"arr", "[1]"},
      {"none", R"({"other":[]})"},
      {"text", "not json"},
  };
  for (const auto& [id, content] : bad) {
    write_text(tmp / (std::string(id) + ".sent.json"), content);
    EXPECT_TRUE(read_sent_log(tmp.path(), id).empty()) << id;
  }
  EXPECT_TRUE(read_sent_log(tmp.path(), "missing").empty());

  // An id that would leave the queue folder reads nothing.
  fs::create_directories(tmp / "q");
  write_text(tmp / "x.sent.json", R"({"sent":[1]})");
  EXPECT_EQ(read_sent_log(tmp.path(), "x").size(), 1u);
  EXPECT_TRUE(read_sent_log(tmp / "q", "../x").empty());
}

}  // namespace
}  // namespace korvane
