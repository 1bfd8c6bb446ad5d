#include "supervision/folder_watch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/session_files.h"
#include "platform/fake/fake_emitter.h"
#include "platform/fake/fake_file_watcher.h"
#include "platform/linux/inotify_watcher.h"
#include "supervision/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using namespace std::chrono_literals;

TEST(FolderWatchRules, DiffSessions) {
  SessionsById previous;
  auto first = diff_sessions(previous, *make_session_listing({json::parse(R"({"sessionId":"a","status":"idle"})"),
                                                              json("junk"), json::parse(R"({"sessionId":5})")}));
  EXPECT_EQ(first.upsert.size(), 1u);
  auto same = diff_sessions(previous, *make_session_listing({json::parse(R"({"sessionId":"a","status":"idle"})")}));
  EXPECT_TRUE(same.upsert.empty() && same.remove.empty());
  auto changed =
      diff_sessions(previous, *make_session_listing({json::parse(R"({"sessionId":"a","status":"working"})")}));
  EXPECT_EQ(changed.upsert, std::vector<json>{json::parse(R"({"sessionId":"a","status":"working"})")});
  auto gone = diff_sessions(previous, SessionListing{});
  EXPECT_EQ(gone.remove, std::vector<std::string>{"a"});
  EXPECT_TRUE(gone.upsert.empty());
}

TEST(FolderWatchRules, FocusAgeAndAt) {
  const std::uint64_t now = 1'700'000'000'000;
  struct Case {
    std::uint64_t at;
    bool stale;
  } cases[] = {{now, false},          {now - 3'000, false}, {now - 9'999, false},
               {now - 10'000, true},  {now - 12'000, true}, {now + 5'000, false},
               {now + 10'000, false}, {now + 10'001, true}, {now + 86'400'000, true}};
  for (const auto& c : cases) EXPECT_EQ(focus_stale(c.at, now), c.stale) << static_cast<std::int64_t>(c.at - now);
  EXPECT_EQ(focus_at(json::parse(R"({"at":5})")), 5u);
  EXPECT_EQ(focus_at(json::parse(R"({"at":5.5})")), 0u);
  EXPECT_EQ(focus_at(json::parse(R"({"at":-5})")), 0u);
  EXPECT_EQ(focus_at(std::nullopt), 0u);
}

TEST(FolderWatchRules, SteadyWritesCannotHoldABatchBackBeyondItsBound) {
  const auto t0 = std::chrono::steady_clock::time_point{};
  EXPECT_EQ(batch_deadline(t0, t0 + 50ms, 120ms, 5000ms), t0 + 170ms);
  EXPECT_EQ(batch_deadline(t0, t0 + 4950ms, 120ms, 5000ms), t0 + 5000ms);
  EXPECT_EQ(batch_deadline(t0, t0 + 60s, 120ms, 5000ms), t0 + 5000ms);
}

class FolderWatchTest : public testing::SupervisionTest {
 protected:
  FolderWatchContext context(platform::FileWatcher* watcher) {
    FolderWatchContext ctx;
    ctx.korvane_dir = shared();
    ctx.watcher = watcher;
    ctx.events = &events_;
    ctx.clock = &clock_;
    ctx.list_sessions = [dir = claude_dir_] { return session_cache().listing(dir, system_clock()); };
    ctx.float_focus = [this](const std::string& id, const json&) {
      focused_.push_back(id);
      return id == float_session_;
    };
    ctx.show_main_window = [this] { ++main_shown_; };
    ctx.preview = [this] { return preview_; };
    return ctx;
  }
  platform::FakeFileWatcher fake_watcher_;
  std::vector<std::string> focused_;
  std::string float_session_ = "floating";
  int main_shown_ = 0;
  bool preview_ = false;
};

TEST_F(FolderWatchTest, SessionRecordsGiveUpsertsAndRemovals) {
  plugin({"session", "abc", "--status", "idle"});
  FolderWatch watch(context(&fake_watcher_));
  ASSERT_TRUE(watch.start());
  EXPECT_TRUE(fake_watcher_.is_watched(shared(), true));

  plugin({"session", "abc", "--status", "working", "--updated-at", "5"});
  auto delta = watch.run_pass({"sessions"});
  ASSERT_EQ(delta["sessions"]["upsert"].size(), 1u);
  EXPECT_EQ(delta["sessions"]["upsert"][0]["status"], "working");
  EXPECT_EQ(delta["sessions"]["remove"], json::array());

  plugin({"session", "abc", "--same"});
  EXPECT_EQ(watch.run_pass({"sessions"}), json::object());
  plugin({"remove-session", "abc"});
  delta = watch.run_pass({"sessions", "attached.json"});
  EXPECT_EQ(delta["sessions"]["remove"], json::array({"abc"}));
  EXPECT_EQ(events_.count("korvane://delta"), 2u);
}

TEST_F(FolderWatchTest, FolderPartsAreReadWholeOnlyWhenTouched) {
  FolderWatch watch(context(&fake_watcher_));
  ASSERT_TRUE(watch.start());
  plugin({"sent", "abc", "q_1", "--at", "7"});
  write_file(shared() / "queue/abc.json", R"({"v":1,"items":[]})");
  plugin({"artifact", "abc", "a1", "--title", "Plan"});
  auto delta = watch.run_pass({"queue"});
  EXPECT_EQ(delta["queues"]["abc"]["sent"]["sent"][0]["id"], "q_1");
  EXPECT_TRUE(delta["queues"]["abc"].contains("queue"));
  EXPECT_FALSE(delta.contains("artifacts"));
  delta = watch.run_pass({"artifacts", "requests"});
  EXPECT_EQ(delta["artifacts"][0]["title"], "Plan");
  EXPECT_EQ(delta["requests"], json::object());
}

TEST_F(FolderWatchTest, FocusRequestsAreServedOnceWhileFresh) {
  plugin({"focus", "old", "a1", "--at", std::to_string(clock_.wall_ms())});
  FolderWatch watch(context(&fake_watcher_));
  ASSERT_TRUE(watch.start());
  watch.run_pass({});
  EXPECT_TRUE(focused_.empty()) << "a request on disk at start is never served";

  clock_.advance(5s);
  plugin({"focus", "floating", "a1", "--at", std::to_string(clock_.wall_ms() - 3000)});
  watch.run_pass({"attached.json"});
  EXPECT_EQ(focused_, std::vector<std::string>{"floating"});
  EXPECT_EQ(main_shown_, 0);
  watch.run_pass({"focus.json"});
  EXPECT_EQ(focused_.size(), 1u) << "the same request is not served twice";

  clock_.advance(1s);
  plugin({"focus", "s2", "a1", "--at", std::to_string(clock_.wall_ms() - 12'000)});
  watch.run_pass({"focus.json"});
  EXPECT_EQ(focused_.size(), 1u) << "12 s old";
  plugin({"focus", "s2", "a1", "--at", std::to_string(clock_.wall_ms() + 60'000)});
  watch.run_pass({"focus.json"});
  EXPECT_EQ(focused_.size(), 1u) << "a minute in the future";

  plugin({"focus", "s2", "a1", "--at", std::to_string(clock_.wall_ms())});
  preview_ = true;
  watch.run_pass({"focus.json"});
  EXPECT_EQ(focused_.size(), 1u);
  preview_ = false;
  watch.run_pass({"focus.json"});
  EXPECT_EQ(focused_.size(), 2u);
  EXPECT_EQ(main_shown_, 1);
  const auto to_main = events_.named("korvane://focus");
  ASSERT_EQ(to_main.size(), 1u);
  EXPECT_TRUE(to_main[0].to("main"));
  EXPECT_EQ(to_main[0].payload["sessionId"], "s2");
}

TEST_F(FolderWatchTest, WatchThatCannotStartEndsQuietly) {
  fake_watcher_.calls.fail("watch", "No such file or directory (os error 2)");
  watch_data_dir(context(&fake_watcher_));
  EXPECT_TRUE(events_.events().empty());
}

// Records are read ahead once the writes pause; the pass still lists them itself,
// so a change after the read-ahead is what the delta carries.
TEST_F(FolderWatchTest, ThePassListsAgainAfterTheReadAhead) {
  FolderWatchContext ctx = context(&fake_watcher_);
  ctx.quiet = 1000ms;
  std::mutex mu;
  std::condition_variable listed;
  int listings = 0;
  std::string status = "working";
  ctx.list_sessions = [&] {
    std::lock_guard lock(mu);
    ++listings;
    listed.notify_all();
    return make_session_listing({json{{"sessionId", "abc"}, {"status", status}}});
  };
  FolderWatch watch(ctx);
  ASSERT_TRUE(watch.start());
  std::thread runner([&] { watch.run(); });
  fake_watcher_.fire_all({{shared() / "sessions/abc.json", platform::FileEvent::Kind::modified}});
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(listed.wait_for(lock, 10s, [&] { return listings == 2; }));
    status = "idle";
  }
  auto delta = events_.wait_for("korvane://delta", 10s);
  watch.stop();
  runner.join();
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->payload["sessions"]["upsert"][0]["status"], "idle");
  EXPECT_EQ(listings, 3);
}

// The real inotify watcher: a burst of writes gives one delta, and a manifest in
// folders created after the watch began is found.
TEST_F(FolderWatchTest, LiveWatchCoalescesBurstsAndSeesNewFolders) {
  platform::InotifyWatcher inotify;
  FolderWatch watch(context(&inotify));
  ASSERT_TRUE(watch.start());
  std::thread runner([&] { watch.run(); });

  plugin({"session", "abc", "--status", "working"});
  auto delta = events_.wait_for("korvane://delta", 10s);
  ASSERT_TRUE(delta);
  EXPECT_EQ(delta->payload["sessions"]["upsert"][0]["sessionId"], "abc");

  for (int i = 0; i < 10; ++i)
    write_file(shared() / "queue/abc.json", R"({"v":1,"items":[],"n":)" + std::to_string(i) + "}");
  plugin({"artifact", "deep", "a9", "--title", "Deep"});
  ASSERT_TRUE(events_.wait_until(
      [](const auto& events) {
        for (const auto& e : events) {
          if (e.name == "korvane://delta" && e.payload.contains("artifacts") && !e.payload["artifacts"].empty())
            return true;
        }
        return false;
      },
      10s));
  EXPECT_EQ(events_.named("korvane://delta").back().payload["artifacts"][0]["title"], "Deep");
  watch.stop();
  runner.join();
}

}  // namespace
}  // namespace korvane
