#include "transcripts/transcript.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "app/session_files.h"
#include "platform/fake/fake_emitter.h"
#include "platform/linux/inotify_watcher.h"
#include "transcripts/test_files.h"

namespace korvane {
namespace {

using namespace std::chrono_literals;
using transcript_tests::append_file;
using transcript_tests::TempDir;
using transcript_tests::write_file;

std::string prompt_line(const std::string& text) {
  return dump_compact(json{{"type", "user"},
                           {"timestamp", "2025-02-01T10:00:00.000Z"},
                           {"message", {{"role", "user"}, {"content", text}}}}) +
         "\n";
}

std::string reply_line(const std::string& text) {
  return dump_compact(json{{"type", "assistant"},
                           {"timestamp", "2025-02-01T10:00:05.000Z"},
                           {"message", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}) +
         "\n";
}

// The real watcher, with a hook that runs just before each watch is made (to land
// a close in the middle of an open) and a switch that makes watching fail.
class HookedWatcher final : public platform::FileWatcher {
 public:
  explicit HookedWatcher(platform::FileWatcher& inner) : inner_(inner) {}
  std::unique_ptr<platform::Watch> watch(const std::filesystem::path& path, bool recursive,
                                         platform::FileEventCallback callback, std::string* error) override {
    if (before) before();
    if (fail) {
      if (error) *error = "No space left on device (os error 28)";
      return nullptr;
    }
    return inner_.watch(path, recursive, std::move(callback), error);
  }
  std::function<void()> before;
  bool fail = false;

 private:
  platform::FileWatcher& inner_;
};

class FollowTranscripts : public ::testing::Test {
 protected:
  void SetUp() override {
    app.platform.events = &emitter;
    app.platform.watcher = &watcher;
    app.runtime = &runtime;
  }

  void TearDown() override {
    while (transcripts.users(id) > 0) transcript_close(transcripts, id);
    EXPECT_TRUE(threads_end());
  }

  std::filesystem::path transcript() const {
    return dir.path() / "projects" / project_folder_name(cwd) / (id + ".jsonl");
  }

  // The answer read back as the page reads it.
  CommandResult open() {
    auto written = transcript_open(app, transcripts, id, cwd, dir.path());
    if (!written) return std::unexpected(written.error());
    return *parse_strict_ordered(written->joined());
  }

  // Waits (a few seconds at most) for every watcher thread to end.
  bool threads_end() {
    for (int i = 0; i < 500 && transcripts.follower_threads() > 0; ++i) std::this_thread::sleep_for(10ms);
    return transcripts.follower_threads() == 0;
  }

  TempDir dir;
  const std::string cwd = "/home/dana/work/atlas";
  const std::string id = "0b9f7a52-1c44-4e07-9d8e-3f6a2b1c0d11";
  platform::FakeEmitter emitter;
  platform::InotifyWatcher inotify;
  HookedWatcher watcher{inotify};
  Runtime runtime{2};
  App app;
  Transcripts transcripts;
};

TEST_F(FollowTranscripts, OpensShareOneFollowerUntilTheLastClose) {
  write_file(transcript(), prompt_line("one"));
  const auto first = open();
  const auto second = open();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*second)["from"], 0);
  EXPECT_EQ((*second)["found"], true);
  EXPECT_EQ((*second)["turns"].size(), 1u);
  EXPECT_EQ(transcripts.follower_threads(), 1u);

  append_file(transcript(), prompt_line("two"));
  auto update = emitter.wait_for("transcript://update", 5s);
  ASSERT_TRUE(update);
  EXPECT_TRUE(update->to_all());
  EXPECT_EQ(update->payload["from"], 1);
  EXPECT_EQ(update->payload["turns"][0]["prompt"], "two");

  // One pane closes: the other still gets its updates.
  EXPECT_EQ(transcript_close(transcripts, id), json(nullptr));
  append_file(transcript(), reply_line("answer"));
  update = emitter.wait_for("transcript://update", 5s);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->payload["from"], 1);
  EXPECT_EQ(update->payload["turns"][0]["reply"], "answer");

  // The last close ends the watcher thread.
  transcript_close(transcripts, id);
  EXPECT_EQ(transcripts.users(id), 0u);
  EXPECT_TRUE(threads_end());
}

TEST_F(FollowTranscripts, ASecondOpenAnswersWithoutReadingTheFileAgain) {
  write_file(transcript(), prompt_line("one") + reply_line("answer"));
  // The follower reads nothing while the test runs.
  transcripts.quiet_period = std::chrono::hours(1);
  const auto first = open();
  ASSERT_TRUE(first);
  ASSERT_EQ((*first)["turns"].size(), 1u);
  // Only a new read of the file would see what it holds now.
  write_file(transcript(), prompt_line("rewritten") + prompt_line("two") + prompt_line("three"));
  const auto second = open();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(transcripts.users(id), 2u);
  EXPECT_EQ(transcripts.follower_threads(), 1u);
}

TEST_F(FollowTranscripts, ABurstOfAppendsGivesOneUpdate) {
  // Quiet for longer than any pause a loaded machine puts between the appends.
  transcripts.quiet_period = 500ms;
  write_file(transcript(), prompt_line("zero") + prompt_line("one"));
  ASSERT_TRUE(open());
  // 20 appends about 5 ms apart: the first adds to turn 1, the others open turns.
  append_file(transcript(), reply_line("working on it"));
  for (int i = 2; i <= 20; ++i) {
    std::this_thread::sleep_for(5ms);
    append_file(transcript(), prompt_line("prompt " + std::to_string(i)));
  }
  const auto update = emitter.wait_for("transcript://update", 5s);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->payload["from"], 1);
  ASSERT_EQ(update->payload["turns"].size(), 20u);
  EXPECT_EQ(update->payload["turns"][0]["reply"], "working on it");
  EXPECT_EQ(update->payload["turns"][19]["prompt"], "prompt 20");
  // The next update is a later append's alone: the burst gave no second one.
  append_file(transcript(), prompt_line("later"));
  const auto later = emitter.wait_for("transcript://update", 5s);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->payload["from"], 21);
  ASSERT_EQ(later->payload["turns"].size(), 1u);
  EXPECT_EQ(later->payload["turns"][0]["prompt"], "later");
  EXPECT_EQ(emitter.count("transcript://update"), 2u);
}

TEST_F(FollowTranscripts, ATranscriptMissingAtFirstIsFoundByALaterOpen) {
  const auto before = open();
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["found"], false);
  EXPECT_EQ((*before)["turns"], json::array());
  EXPECT_EQ((*before)["tasksAt"], nullptr);
  EXPECT_EQ(transcripts.follower_threads(), 0u);

  write_file(transcript(), prompt_line("hello"));
  const auto after = open();
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["found"], true);
  EXPECT_EQ((*after)["turns"][0]["prompt"], "hello");
  EXPECT_EQ(transcripts.follower_threads(), 1u);

  append_file(transcript(), prompt_line("again"));
  const auto update = emitter.wait_for("transcript://update", 5s);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->payload["from"], 1);
}

TEST_F(FollowTranscripts, ACloseDuringTheFirstOpenLeavesNoFollower) {
  write_file(transcript(), prompt_line("one"));
  // The pane goes away after the first read, before the watch is set up.
  watcher.before = [&] { transcript_close(transcripts, id); };
  const auto update = open();
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["turns"].size(), 1u);
  EXPECT_EQ(transcripts.users(id), 0u);
  EXPECT_EQ(transcripts.follower_threads(), 0u);

  // A new open starts afresh.
  watcher.before = nullptr;
  ASSERT_TRUE(open());
  EXPECT_EQ(transcripts.follower_threads(), 1u);
}

TEST_F(FollowTranscripts, AFailedWatchStillShowsTheTranscript) {
  write_file(transcript(), prompt_line("one"));
  watcher.fail = true;
  const auto update = open();
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["found"], true);
  EXPECT_EQ((*update)["turns"].size(), 1u);
  EXPECT_EQ(transcripts.follower_threads(), 0u);
}

// An open may ask for the last turns only, and then for pages of earlier ones,
// which read the followed state without counting as opens of their own.
TEST_F(FollowTranscripts, WindowsCarryTheTurnsAskedFor) {
  std::string text;
  for (int i = 0; i < 10; ++i) {
    text += prompt_line("p" + std::to_string(i));
    if (i == 4) text += "{\"type\":\"user\",\"message\":{\"content\":\n";  // a bad record, skipped
  }
  write_file(transcript(), text);
  const auto first = transcript_open(app, transcripts, id, cwd, dir.path(), {.last = 3});
  ASSERT_TRUE(first);
  EXPECT_EQ(transcripts.users(id), 1u);
  struct Case {
    std::optional<std::size_t> last, before;
    std::size_t from, count;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 0, 10},  // the whole, as before
      {3, std::nullopt, 7, 3},              // the last turns
      {0, std::nullopt, 10, 0},             //
      {50, std::nullopt, 0, 10},            // more than there are
      {2, 5, 3, 2},                         // a page before turn 5
      {6, 9, 3, 6},                         // across written and open turns
      {std::nullopt, 5, 0, 5},              // everything before turn 5
      {2, 0, 0, 0},                         // before the start
      {2, 99, 8, 2},                        // past the end: before the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.last.value_or(999) << " before " << c.before.value_or(999));
    auto written = transcript_open(app, transcripts, id, cwd, dir.path(), {.last = c.last, .before = c.before});
    ASSERT_TRUE(written);
    const auto update = parse_strict_ordered(written->joined());
    ASSERT_TRUE(update);
    EXPECT_EQ((*update)["from"], c.from);
    ASSERT_EQ((*update)["turns"].size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ((*update)["turns"][i]["index"], c.from + i);
      EXPECT_EQ((*update)["turns"][i]["prompt"], "p" + std::to_string(c.from + i));
    }
  }
  // The opens without `before` counted: the first and four of the table.
  EXPECT_EQ(transcripts.users(id), 5u);

  // A page of earlier turns needs an open transcript.
  while (transcripts.users(id) > 0) transcript_close(transcripts, id);
  const auto closed = transcript_open(app, transcripts, id, cwd, dir.path(), {.last = 2, .before = 5});
  ASSERT_FALSE(closed);
  EXPECT_EQ(transcripts.users(id), 0u);
}

// A long transcript opened for its last turns answers them from its end, with no
// task list yet. The whole, read after, sends the task list; pages of earlier
// turns and the updates of the follower then make up the whole exactly, as the
// page puts them together.
TEST_F(FollowTranscripts, AnOpenAtTheEndAndItsPagesMakeUpTheWhole) {
  transcripts.tail_from = 0;
  std::string text =
      dump_compact(json{{"type", "assistant"},
                        {"timestamp", "2025-02-01T09:59:00.000Z"},
                        {"message",
                         {{"role", "assistant"},
                          {"content",
                           {{{"type", "tool_use"},
                             {"id", "todo"},
                             {"name", "TodoWrite"},
                             {"input", {{"todos", {{{"content", "Ship it"}, {"status", "pending"}}}}}}}}}}}}) +
      "\n";
  for (int i = 0; i < 30; ++i) text += prompt_line("p" + std::to_string(i)) + reply_line("r" + std::to_string(i));
  write_file(transcript(), text);

  auto written = transcript_open(app, transcripts, id, cwd, dir.path(), {.last = 4});
  ASSERT_TRUE(written);
  const json answer = json::parse(written->joined());
  EXPECT_EQ(answer["from"], 26);
  EXPECT_EQ(answer["tasks"], json::array());
  std::size_t first = answer["from"];
  std::vector<json> held(answer["turns"].begin(), answer["turns"].end());
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held.back()["prompt"], "p29");

  // The whole read brings the task list, and no turn again: none changed.
  const auto read = emitter.wait_for("transcript://update", 5s);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->payload["from"], 30);
  EXPECT_EQ(read->payload["turns"], json::array());
  json tasks = read->payload["tasks"];
  EXPECT_EQ(tasks.size(), 1u);

  append_file(transcript(), reply_line("r29 again") + prompt_line("late"));
  while (held.back()["prompt"] != "late") {
    const auto update = emitter.wait_for("transcript://update", 5s);
    ASSERT_TRUE(update);
    const std::size_t from = update->payload["from"];
    ASSERT_GE(from, first);
    ASSERT_LE(from, first + held.size());
    held.resize(from - first);
    for (const auto& turn : update->payload["turns"]) held.push_back(turn);
    tasks = update->payload["tasks"];
  }
  while (first > 0) {
    written = transcript_open(app, transcripts, id, cwd, dir.path(), {.last = 7, .before = first});
    ASSERT_TRUE(written);
    const json page = json::parse(written->joined());
    const json& turns = page["turns"];
    ASSERT_EQ(page["from"].get<std::size_t>() + turns.size(), first);
    held.insert(held.begin(), turns.begin(), turns.end());
    first = page["from"];
  }

  TranscriptState state;
  read_transcript(state, transcript());
  const json whole = json::parse(write_transcript_update(transcript_update(id, state, transcript(), 0)));
  EXPECT_EQ(json(held), whole["turns"]);
  EXPECT_EQ(tasks, whole["tasks"]);
}

TEST_F(FollowTranscripts, SessionIdsAreCheckedAndStrayClosesIgnored) {
  for (const std::string& bad : std::vector<std::string>{"", "../x", "a/b", std::string("a\0b", 3)}) {
    const auto result = transcript_open(app, transcripts, bad, cwd, dir.path());
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error(), "bad session id");
  }
  EXPECT_EQ(transcript_close(transcripts, "never-opened"), json(nullptr));
  EXPECT_EQ(transcript_close(transcripts, "never-opened"), json(nullptr));
}

}  // namespace
}  // namespace korvane
