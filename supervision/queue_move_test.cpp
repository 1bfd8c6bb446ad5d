/*
 * Checks on real files in a temporary folder that handing a queue and its sent log to another
 * session loses no item and makes no sent item due again. The plain tests write a.json, b.json and
 * their sent logs, call queue_move_in and compare what is left on disk. Two tests fork: one kills
 * a child amid endless moves and then lets the parent run repair_split_queue_moves, the other
 * moves on a full disk. Both use seed_queue, which makes a queue whose record is easily lost, and
 * expect_no_sent_item_due, which checks the rule over a whole folder.
 */
#include "supervision/queue_move.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "app/session_files.h"
#include "base/json.h"
#include "supervision/due_rules.h"
#include "supervision/queue_files.h"
#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Each test gets a folder of its own, so the names a and b can be used again without one test
// seeing another's files. read() throws on text that is not JSON, which ends the test there.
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
  // Counting the entries also shows that a refused call leaves nothing new in the folder, whatever
  // the reason for the refusal.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST_F(QueueMove, RenamesWhenTheTargetHasNoQueue) {
  const std::string text = R"({"items":[{"id":"q1"}],"updatedAt":7})";
  write_file(q("a.json"), text);
  ASSERT_TRUE(queue_move_in(dir.path(), "a", "b"));
  EXPECT_FALSE(fs::exists(q("a.json")));
  // Equal text means the queue was renamed and not written anew: updatedAt is still 7, while a
  // merge raises it.
  EXPECT_EQ(read_file(q("b.json")), text);
}

TEST_F(QueueMove, MergesMissingItemsAfterTheTargetsOwn) {
  // q2 stands in both queues, so only q3 is missing from b and is appended. The target's q2 keeps
  // its own text, and the queue's flags are the target's too: paused stays false although a was
  // paused.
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
  // The logs interleave: a holds the even times 0 to 298 and b the odd times 1 to 299. Of the 300
  // merged entries the newest 200 are those at 100 to 299. No queue file exists here, so no older
  // record is kept for a queued item.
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
  // A target log that cannot be read fails the move, whereas a target queue that cannot be read is
  // set aside. Both logs must stay as they were, so that no record is lost.
  EXPECT_FALSE(queue_move_in(dir.path(), "a", "b"));
  EXPECT_EQ(read_file(q("b.sent.json")), "{broken");
  EXPECT_TRUE(fs::exists(q("a.sent.json")));
}

TEST_F(QueueMove, KeepsTheRecordsOfQueuedItemsPastTheNewest200) {
  // The item was sent long ago; 250 sends of other items came after it.
  json sent = json::array({{{"id", "deploy"}, {"at", 1}}});
  // The merge sees 252 records. The newest 200 are other50 to other249, at 1050 to 1249; deploy
  // and mine are older but still queued, so they are kept on top and the log ends with 202.
  for (int i = 0; i < 250; ++i) sent.push_back({{"id", "other" + std::to_string(i)}, {"at", 1000 + i}});
  write_file(q("a.json"), R"({"items":[{"id":"deploy","text":"deploy to production"}]})");
  write_file(q("a.sent.json"), json{{"sent", sent}}.dump());
  write_file(q("b.json"), R"({"items":[{"id":"mine"}]})");
  write_file(q("b.sent.json"), R"({"sent":[{"id":"mine","at":5}]})");
  ASSERT_TRUE(queue_move_in(dir.path(), "a", "b"));
  const json log = read("b.sent.json")["sent"];
  EXPECT_EQ(log.size(), 202u);
  EXPECT_EQ(log[0], json({{"id", "deploy"}, {"at", 1}}));
  EXPECT_EQ(log[1], json({{"id", "mine"}, {"at", 5}}));
}

TEST_F(QueueMove, MovesNothingWhenAQueueCannotBeRead) {
  // A source that cannot be read stays with its sent log; a target that cannot be
  // read is kept aside before the source's queue takes its place.
  write_file(q("a.json"), "{cut");
  write_file(q("a.sent.json"), R"({"sent":[{"id":"x","at":1}]})");
  auto moved = queue_move_in(dir.path(), "a", "b");
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find(q("a.json").string()), std::string::npos) << moved.error();
  EXPECT_TRUE(fs::exists(q("a.sent.json")));
  // The source queue has to be found unreadable before the logs are merged, else b would hold
  // records of items that stayed with a.
  EXPECT_FALSE(fs::exists(q("b.sent.json")));

  write_file(q("a.json"), R"({"items":[{"id":"x"}]})");
  // Empty text is not JSON, so this queue counts as unreadable. It survives under another name,
  // and a's queue goes in whole together with its records.
  write_file(q("b.json"), "");
  ASSERT_TRUE(queue_move_in(dir.path(), "a", "b"));
  EXPECT_EQ(read_file(q("b.json.unreadable")), "");
  EXPECT_EQ(read("b.json")["items"], json::parse(R"([{"id":"x"}])"));
  EXPECT_EQ(read("b.sent.json")["sent"], json::parse(R"([{"id":"x","at":1}])"));
}

// Every queued item that was sent (its record is in some sent log) has its record
// in its own queue's sent log, else the due rule sends it again; and no item is
// in two queues.
void expect_no_sent_item_due(const fs::path& folder, const std::string& context, bool once = true) {
  // Works in two passes. The first gathers the ids recorded in any sent log, the second asks
  // already_sent about each queued item with its own queue's log alone, as the scheduler does.
  // Pass once as false where an item may stand in two queues for a while.
  std::set<std::string> seen, sent_anywhere;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".sent.json")) continue;
    for (const json& record : read_sent_log(folder, name.substr(0, name.size() - 10))) {
      sent_anywhere.insert(record.value("id", ""));
    }
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".json") || name.ends_with(".sent.json") || name.starts_with('.')) continue;
    const std::string id = name.substr(0, name.size() - 5);
    const json queue = json::parse(read_file(entry.path()));
    const json sent = json(read_sent_log(folder, id));
    for (const json& item : queue["items"]) {
      const std::string item_id = item["id"];
      EXPECT_TRUE(seen.insert(item_id).second || !once) << context << ": " << item_id << " is in two queues";
      // An item without a record in any log was never sent, so it may rightly be due.
      if (!sent_anywhere.contains(item_id)) continue;
      EXPECT_TRUE(already_sent(item, sent)) << context << ": " << item_id << " in " << name << " is due again";
    }
  }
}

// A fresh queue of one already-sent item, old enough that 250 later sends push it
// out of the newest 200. Written as the plugin does: the sent log first.
void seed_queue(const fs::path& folder, const std::string& id, const std::string& item) {
  // The list has 251 records and the item's own, at 1, is the oldest, so a merge keeps it only
  // because its id is still queued. A kill between the two writes leaves a log without a queue,
  // not a queued item without its record.
  json sent = json::array({{{"id", item}, {"at", 1}}});
  for (int i = 0; i < 250; ++i) sent.push_back({{"id", id + "-old" + std::to_string(i)}, {"at", 1000 + i}});
  ASSERT_TRUE(write_json_atomic(folder / (id + ".sent.json"), json{{"sent", sent}, {"v", 1}}));
  ASSERT_TRUE(write_json_atomic(folder / (id + ".json"),
                                json{{"items", json::array({{{"id", item}, {"text", "deploy to production"}}})}}));
}

TEST_F(QueueMove, AMoveKilledAtAnyPointLeavesNoSentItemDue) {
  const std::vector<std::string> ids = {"s-a", "s-b", "s-c", "s-d"};
  seed_queue(dir.path(), "s-a", "item-0");
  // The fixed seed repeats the same choices of moves and delays on every run; where exactly a kill
  // falls still depends on timing.
  std::mt19937 random(41);
  int kills = 0;
  for (int round = 0; round < 60; ++round) {
    const unsigned seed = random();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Moves between random pairs without end; a lone queue gets a new neighbour
      // so that merges happen as well as renames.
      std::mt19937 pick(seed);
      for (int n = 0;; ++n) {
        const std::string from = ids[pick() % 4], to = ids[pick() % 4];
        if (from != to) (void)queue_move_in(dir.path(), from, to);
        const std::string fresh = ids[pick() % 4];
        // Only an id with neither queue nor log is seeded, so no records are overwritten. The
        // round's seed and n in the item name keep items of different rounds apart, else the check
        // for duplicates would fail wrongly.
        if (n % 3 == 0 && !fs::exists(dir.path() / (fresh + ".json")) &&
            !fs::exists(dir.path() / (fresh + ".sent.json"))) {
          seed_queue(dir.path(), fresh, "item-" + std::to_string(seed) + "-" + std::to_string(n));
        }
      }
    }
    // The child runs for 2 to 32 ms, so kills fall at different steps of a move.
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;
    // At the instant of the kill no sent item is due; an item may stand in two
    // queues until the next start finishes the merge.
    expect_no_sent_item_due(dir.path(), "at kill " + std::to_string(round), false);
    repair_split_queue_moves(dir.path());
    expect_no_sent_item_due(dir.path(), "after the start that follows kill " + std::to_string(round));
    // The next round starts from the folder this one left, so one failure would repeat in all that
    // follow.
    if (HasFailure()) break;
  }
  // Guards against a test that passes without testing: a child that ended by itself is not
  // counted, and at least 40 of the 60 must have died from the kill.
  EXPECT_GE(kills, 40);
}

TEST_F(QueueMove, RepairsTheSplitsAnOlderVersionLeft) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* target_log;  // b.sent.json's "sent" afterwards; nullptr: no such file
  };
  const std::string queue_b = R"({"items":[{"id":"x"},{"id":"y"}]})";
  // In the first case z is not queued in b, so its record is not copied. In the last one a.json
  // exists, though without items, so a's log still belongs to a queue and nothing is taken from
  // it.
  const Case cases[] = {
      {"queue moved, log left behind",
       {{"b.json", queue_b}, {"a.sent.json", R"({"sent":[{"id":"x","at":3},{"id":"z","at":4}]})"}},
       R"([{"id":"x","at":3}])"},
      {"the target's own log lacks the moved records",
       {{"b.json", queue_b},
        {"b.sent.json", R"({"sent":[{"id":"y","at":9}]})"},
        {"a.sent.json", R"({"sent":[{"id":"x","at":3}]})"}},
       R"([{"id":"x","at":3},{"id":"y","at":9}])"},
      {"records already there are not copied again",
       {{"b.json", queue_b},
        {"b.sent.json", R"({"sent":[{"id":"x","at":3}]})"},
        {"a.sent.json", R"({"sent":[{"id":"x","at":3}]})"}},
       R"([{"id":"x","at":3}])"},
      {"a log beside its own queue is no split",
       {{"b.json", queue_b}, {"a.json", R"({"items":[]})"}, {"a.sent.json", R"({"sent":[{"id":"x","at":3}]})"}},
       nullptr},
  };
  for (const Case& c : cases) {
    TempDir folder;
    for (const auto& [name, text] : c.files) write_file(folder.path() / name, text);
    repair_split_queue_moves(folder.path());
    const fs::path log = folder.path() / "b.sent.json";
    if (!c.target_log) {
      EXPECT_FALSE(fs::exists(log)) << c.what;
      continue;
    }
    EXPECT_EQ(json::parse(read_file(log))["sent"], json::parse(c.target_log)) << c.what;
  }
}

// The folder on a tmpfs of its own that is full: in a private mount namespace
// (a user namespace too where the test is not root), gone with the child.
TEST_F(QueueMove, AFullDiskMovesNothing) {
  // Without a target queue the move would be a rename, with one it is a merge; both must stop
  // before the source loses anything.
  for (const bool target_has_queue : {false, true}) {
    TempDir folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool root = ::geteuid() == 0;
      // Mounting needs privileges, which a user without root gets only inside a new user
      // namespace. Exit code 77 tells the parent that the system does not allow this, which skips
      // the test.
      if (::unshare(CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER)) != 0) ::_exit(77);
      // Made private first, so that the mount below does not spread to the rest of the system.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
      if (::mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(77);
      // The queue has to be written before the filler takes the remaining space.
      seed_queue(folder.path(), "a", "deploy");
      if (target_has_queue) write_file(folder.path() / "b.json", R"({"items":[{"id":"other"}]})");
      {
        std::ofstream filler(folder.path() / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) {
        }
      }
      auto moved = queue_move_in(folder.path(), "a", "b");
      if (moved) ::_exit(2);
      if (moved.error().find("No space left on device") == std::string::npos) ::_exit(3);
      if (!fs::exists(folder.path() / "a.json") || !fs::exists(folder.path() / "a.sent.json")) ::_exit(4);
      // Failures recorded here exist only in the child's memory, so the exit code has to carry
      // them to the parent.
      expect_no_sent_item_due(folder.path(), "full disk");
      ::_exit(::testing::Test::HasFailure() ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "target has a queue: " << target_has_queue
                                      << " (2 moved, 3 other error, 4 source gone, 5 item due)";
  }
}

}  // namespace
}  // namespace korvane
