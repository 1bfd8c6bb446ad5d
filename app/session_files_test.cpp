#include "app/session_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/test_support.h"
#include "platform/fake/fake_file_watcher.h"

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

// A listing looks for many records' transcripts in a row, keeping the project
// folders it looked in open: its marks say what has_transcript says, whatever
// the record, the transcript's place or kind, and however many folders.
TEST_F(ClaudeFolder, AListingsMarksAgreeWithHasTranscript) {
  struct Case {
    const char* id;
    json cwd;
    const char* transcript_in;  // project folder holding <id>.jsonl, or none
    bool expected;
  };
  const Case cases[] = {
      {"direct", "/w", "-w", true},
      {"c0ffee00-0000-4000-8000-00000000b1c0", "/w", "-w", true},  // an id too long to sit in the text itself
      {"elsewhere", "/w", "-other", true},                         // found by the walk
      {"none", "/w", nullptr, false},
      {"no-cwd", nullptr, "-w", true},  // a missing cwd is the empty text: the walk finds it
      {"number-cwd", 5, "-w", true},
      {"non-ascii", "/home/zoë", "-home-zo-", true},
      {"linked-folder", "/linked", "-w", true},  // -linked is a link to -w
      {"fifo", "/w", nullptr, false},
      {"folder", "/w", nullptr, false},
      {"link-to-file", "/w", nullptr, true},
  };
  fs::create_directories(sessions());
  fs::create_directories(claude() / "projects" / "-w");
  fs::create_directory_symlink(claude() / "projects" / "-w", claude() / "projects" / "-linked");
  ASSERT_EQ(::mkfifo((claude() / "projects" / "-w" / "fifo.jsonl").c_str(), 0600), 0);
  fs::create_directories(claude() / "projects" / "-w" / "folder.jsonl");
  write_text(claude() / "elsewhere.txt", "{}\n");
  fs::create_symlink(claude() / "elsewhere.txt", claude() / "projects" / "-w" / "link-to-file.jsonl");
  for (const Case& c : cases) {
    json record = {{"sessionId", c.id}};
    if (!c.cwd.is_null()) record["cwd"] = c.cwd;
    write_text(sessions() / (std::string(c.id) + ".json"), record.dump());
    if (c.transcript_in) make_transcript(c.transcript_in, c.id);
  }
  // More project folders than a listing keeps open, every record in its own.
  constexpr int kMany = 100;
  for (int i = 0; i < kMany; ++i) {
    const std::string id = "many" + std::to_string(i);
    write_text(sessions() / (id + ".json"), json{{"sessionId", id}, {"cwd", "/p" + std::to_string(i)}}.dump());
    if (i % 3 != 0) make_transcript("-p" + std::to_string(i), id);
  }

  SessionCache cache;
  ManualClock clock;
  std::map<std::string, bool> marks;
  for (const json& record : cache.list(claude(), clock)) marks[record["sessionId"]] = record["hasTranscript"];
  ASSERT_EQ(marks.size(), std::size(cases) + kMany);
  for (const Case& c : cases) {
    EXPECT_EQ(marks[c.id], c.expected) << c.id;
    EXPECT_EQ(has_transcript(json{{"sessionId", c.id}, {"cwd", c.cwd}}, claude()), c.expected) << c.id;
  }
  for (int i = 0; i < kMany; ++i) EXPECT_EQ(marks["many" + std::to_string(i)], i % 3 != 0) << i;
}

// A record is a regular file of the folder itself: whatever else takes a
// record's name (a link to a file outside, a second name of one, a FIFO, a
// device) is left out, also once it replaces a record already listed.
TEST_F(ClaudeFolder, RecordsThatAreLinksOrOtherFilesAreLeftOut) {
  SessionCache cache;
  ManualClock clock;
  fs::create_directories(sessions());
  const fs::path outside = claude() / "outside.json";
  write_text(outside, R"({"sessionId":"secret"})");
  write_text(sessions() / "ok.json", R"({"sessionId":"ok"})");
  write_text(sessions() / "swapped.json", R"({"sessionId":"swapped"})");
  ASSERT_EQ(cache.list(claude(), clock).size(), 2u);

  fs::create_symlink(outside, sessions() / "link.json");
  fs::create_hard_link(outside, sessions() / "hard.json");
  fs::create_symlink("/dev/zero", sessions() / "zero.json");
  ASSERT_EQ(::mkfifo((sessions() / "fifo.json").c_str(), 0600), 0);
  fs::remove(sessions() / "swapped.json");
  fs::create_symlink(outside, sessions() / "swapped.json");

  const auto records = cache.list(claude(), clock);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["sessionId"], "ok");
}

// A full folder's first listing is read in pieces on several threads: every
// record keeps its own file's content and mark, in the folder's order, with the
// files that are no records left out wherever they fall; a second listing
// reads only what changed.
TEST_F(ClaudeFolder, ALargeFolderIsListedWholeAndInOrder) {
  SessionCache cache;
  ManualClock clock;
  fs::create_directories(sessions());
  const fs::path outside = claude() / "outside.json";
  write_text(outside, R"({"sessionId":"secret"})");
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) {
    const std::string id = "s" + std::to_string(i);
    if (i % 97 == 5) {
      write_text(sessions() / (id + ".json"), R"({"sessionId":)");  // cut short
    } else if (i % 89 == 7) {
      fs::create_symlink(outside, sessions() / (id + ".json"));
    } else {
      write_text(sessions() / (id + ".json"),
                 R"({"sessionId":")" + id + R"(","cwd":"/w","n":)" + std::to_string(i) + "}");
      if (i % 2 == 0) make_transcript("-w", id);
    }
  }
  std::vector<std::string> expected;
  for (const auto& entry : fs::directory_iterator(sessions())) {
    const std::string stem = entry.path().stem().string();
    const int i = std::stoi(stem.substr(1));
    if (i % 97 != 5 && i % 89 != 7) expected.push_back(stem);
  }
  auto check = [&](const std::shared_ptr<const SessionListing>& listing) {
    ASSERT_EQ(listing->size(), expected.size());
    for (std::size_t at = 0; at < expected.size(); ++at) {
      const json& record = (*listing)[at]->value;
      ASSERT_EQ(record["sessionId"], expected[at]) << at;
      const int i = std::stoi(expected[at].substr(1));
      EXPECT_EQ(record["n"], i);
      EXPECT_EQ(record["hasTranscript"], i % 2 == 0) << expected[at];
      EXPECT_EQ((*listing)[at]->text, dump_compact(record));
    }
  };
  const auto first = cache.listing(claude(), clock);
  check(first);

  // Unchanged files keep their records; a rewritten one is read again.
  write_text(sessions() / "s2.json", R"({"sessionId":"s2","cwd":"/w","n":2,"more":true})");
  const auto second = cache.listing(claude(), clock);
  check(second);
  for (std::size_t at = 0; at < expected.size(); ++at) {
    if (expected[at] == "s2") {
      EXPECT_EQ((*second)[at]->value["more"], true);
    } else {
      EXPECT_EQ((*second)[at], (*first)[at]) << expected[at];
    }
  }
}

// While the folder is followed, a listing reads only the records the watch
// reported; lost events (an overflow) or the folder going away read it whole.
TEST_F(ClaudeFolder, AFollowedFolderIsReadOnlyWhereTheWatchSaysSo) {
  SessionCache cache;
  ManualClock clock;
  platform::FakeFileWatcher watcher;
  fs::create_directories(sessions());
  write_text(sessions() / "a.json", R"({"sessionId":"a","status":"idle"})");
  write_text(sessions() / "b.json", R"({"sessionId":"b","status":"idle"})");
  ASSERT_TRUE(cache.follow(watcher, claude()));
  const auto first = cache.listing(claude(), clock);
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ(cache.listing(claude(), clock), first) << "nothing changed: the same listing";

  const auto status_of = [&](const std::string& id) {
    for (const auto& record : *cache.listing(claude(), clock)) {
      if (record->value["sessionId"] == id) return record->value["status"].get<std::string>();
    }
    return std::string("none");
  };
  using Kind = platform::FileEvent::Kind;
  write_text(sessions() / "a.json", R"({"sessionId":"a","status":"working"})");
  write_text(sessions() / "b.json", R"({"sessionId":"b","status":"working"})");
  EXPECT_EQ(status_of("a"), "idle") << "not reported yet";
  watcher.fire_all({{sessions() / "a.json", Kind::modified}});
  EXPECT_EQ(status_of("a"), "working");
  EXPECT_EQ(status_of("b"), "idle");

  write_text(sessions() / "c.json", R"({"sessionId":"c","status":"idle"})");
  fs::remove(sessions() / "a.json");
  watcher.fire_all({{sessions() / "c.json", Kind::created}, {sessions() / "a.json", Kind::removed}});
  EXPECT_EQ(status_of("c"), "idle");
  EXPECT_EQ(status_of("a"), "none");

  watcher.fire_all({{{}, Kind::overflow}});
  EXPECT_EQ(status_of("b"), "working");

  // The folder goes: it cannot be watched until it is back.
  fs::remove_all(sessions());
  watcher.calls.fail("watch", "No such file or directory (os error 2)");
  watcher.fire_all({{sessions(), Kind::removed}});
  EXPECT_TRUE(cache.listing(claude(), clock)->empty());
  fs::create_directories(sessions());
  write_text(sessions() / "d.json", R"({"sessionId":"d","status":"idle"})");
  EXPECT_EQ(status_of("d"), "idle") << "read whole while not followed";
  watcher.calls.clear_failures();
  write_text(sessions() / "e.json", R"({"sessionId":"e","status":"idle"})");
  EXPECT_EQ(status_of("e"), "idle") << "followed anew, and read whole once";
  write_text(sessions() / "d.json", R"({"sessionId":"d","status":"working"})");
  EXPECT_EQ(status_of("d"), "idle") << "followed: not reported yet";
}

// A timer's reading never reads the folder whole itself: before the folder is
// followed it gets what another listing left (none at first), after it only what
// the watch reported is read.
TEST_F(ClaudeFolder, HeldReadsNothingUntilFollowed) {
  SessionCache cache;
  ManualClock clock;
  platform::FakeFileWatcher watcher;
  fs::create_directories(sessions());
  write_text(sessions() / "a.json", R"({"sessionId":"a","status":"idle"})");
  EXPECT_EQ(cache.held(claude(), clock), nullptr) << "nothing listed yet";
  const auto first = cache.listing(claude(), clock);
  ASSERT_EQ(first->size(), 1u);
  write_text(sessions() / "b.json", R"({"sessionId":"b","status":"idle"})");
  EXPECT_EQ(cache.held(claude(), clock), first) << "not followed: the last listing, the folder not read";
  EXPECT_EQ(cache.held(claude() / "elsewhere", clock), nullptr) << "another folder's listing is not this one";

  ASSERT_TRUE(cache.follow(watcher, claude()));
  EXPECT_EQ(cache.held(claude(), clock)->size(), 2u) << "followed: read whole once";
  write_text(sessions() / "c.json", R"({"sessionId":"c","status":"idle"})");
  EXPECT_EQ(cache.held(claude(), clock)->size(), 2u) << "not reported yet";
  watcher.fire_all({{sessions() / "c.json", platform::FileEvent::Kind::created}});
  EXPECT_EQ(cache.held(claude(), clock)->size(), 3u);

  // A folder that cannot be watched is read whole, as listings do then.
  SessionCache unwatched;
  watcher.calls.fail("watch", "No space left on device (os error 28)");
  EXPECT_FALSE(unwatched.follow(watcher, claude()));
  EXPECT_EQ(unwatched.held(claude(), clock)->size(), 3u);
}

// What a network thread may be given without a read: the listing only while
// nothing waits to be read for it (followed, nothing reported since, no
// transcript due to be looked for again).
TEST_F(ClaudeFolder, FreshOnlyWhenNothingWaitsToBeRead) {
  SessionCache cache;
  ManualClock clock;
  platform::FakeFileWatcher watcher;
  fs::create_directories(sessions());
  write_text(sessions() / "a.json", R"({"sessionId":"a","cwd":"/w"})");
  EXPECT_EQ(cache.fresh(claude(), clock), nullptr) << "never listed";
  (void)cache.listing(claude(), clock);
  EXPECT_EQ(cache.fresh(claude(), clock), nullptr) << "not followed: every listing looks at the files";
  ASSERT_TRUE(cache.follow(watcher, claude()));
  EXPECT_EQ(cache.fresh(claude(), clock), nullptr) << "followed, not yet read whole";
  const auto listed = cache.listing(claude(), clock);
  EXPECT_EQ(cache.fresh(claude(), clock), listed);
  ASSERT_TRUE(cache.follow(watcher, claude()));
  EXPECT_EQ(cache.fresh(claude(), clock), listed) << "followed again: nothing to read again";
  EXPECT_EQ(cache.fresh(claude() / "elsewhere", clock), nullptr);

  write_text(sessions() / "b.json", R"({"sessionId":"b","cwd":"/w"})");
  watcher.fire_all({{sessions() / "b.json", platform::FileEvent::Kind::created}});
  EXPECT_EQ(cache.fresh(claude(), clock), nullptr) << "a reported change waits to be read";
  EXPECT_EQ(cache.listing(claude(), clock)->size(), 2u);
  EXPECT_EQ(cache.fresh(claude(), clock)->size(), 2u);

  clock.advance(SessionCache::kRecheckAfter + std::chrono::milliseconds(1));
  EXPECT_EQ(cache.fresh(claude(), clock), nullptr) << "a transcript is due to be looked for";
  (void)cache.listing(claude(), clock);
  EXPECT_NE(cache.fresh(claude(), clock), nullptr);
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
