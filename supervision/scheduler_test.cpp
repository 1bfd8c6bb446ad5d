#include "supervision/scheduler.h"

#include <gtest/gtest.h>

#include "supervision/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;
using namespace std::chrono_literals;

const std::string kS1 = "0123abcd-ef45-6789-abcd-ef0123456789";

class SchedulerTest : public testing::SupervisionTest {
 protected:
  void SetUp() override {
    SupervisionTest::SetUp();
    folder_ = root_ / "proj";
    fs::create_directories(folder_);
  }
  SchedulerContext context() {
    SchedulerContext ctx;
    ctx.korvane_dir = shared();
    ctx.handoffs = handoffs_;
    ctx.events = &events_;
    ctx.respawn.clock = &clock_;
    ctx.respawn.list_agents = [this] { return agents_; };
    ctx.respawn.list_all_agents = [] { return json::array(); };
    ctx.respawn_session = [this](const std::string& id, const std::string& name,
                                 const std::string& cwd) -> std::expected<std::string, std::string> {
      respawns_.push_back(id + " " + name + " " + cwd);
      if (fail_) return std::unexpected(std::string("claude exited with exit status: 1"));
      return id + "-new";
    };
    ctx.retire_session = [this](const std::string& id, const std::string&) { retired_.push_back(id); };
    ctx.queue_move = [this](const std::string& from, const std::string& to) { moved_.push_back(from + ">" + to); };
    return ctx;
  }
  // A queue whose one item came due two minutes ago, in an ended session.
  void due_queue(const std::string& id, const std::string& extra_item = "", const std::string& queue_extra = "") {
    const auto at = clock_.wall_ms() - 120'000;
    write_file(shared() / "queue" / (id + ".json"),
               R"({"v":1)" + queue_extra + R"(,"items":[{"id":"q_1","text":"go on")" + extra_item +
                   R"(,"after":{"kind":"time","at":)" + std::to_string(at) + "}}]}");
    write_file(
        shared() / "sessions" / (id + ".json"),
        json{{"sessionId", id}, {"cwd", folder_.string()}, {"name", "Api"}, {"updatedAt", clock_.wall_ms() - 3'600'000}}
            .dump());
  }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& e : events_.named("korvane://scheduler")) out.push_back(e.payload["state"]);
    return out;
  }

  fs::path folder_;
  std::vector<std::string> respawns_, retired_, moved_;
  bool fail_ = false;
};

TEST_F(SchedulerTest, CandidatesSkipWhatMustNotBeResumed) {
  due_queue("due");
  due_queue("paused-queue", "", R"(,"paused":true)");
  due_queue("paused-item", R"(,"paused":true)");
  write_file(shared() / "queue/blank.json", R"({"items":[{"id":"q","text":"   ","runNowAt":1}]})");
  write_file(shared() / "queue/run-now.json", R"({"items":[{"id":"q","text":"x","runNowAt":5}]})");
  write_file(shared() / "queue/sent-run-now.json", R"({"items":[{"id":"q","text":"x","runNowAt":5}]})");
  write_file(shared() / "queue/sent-run-now.sent.json", R"({"sent":[{"id":"q","at":5}]})");
  due_queue("busy");
  write_file(shared() / "sessions/busy.json", json{{"updatedAt", clock_.wall_ms() - 30'000}}.dump());
  due_queue("future-record");
  write_file(shared() / "sessions/future-record.json", json{{"updatedAt", clock_.wall_ms() + 600'000}}.dump());
  due_queue("running");
  due_queue(".notes");
  write_file(shared() / "queue/.json", R"({"items":[{"id":"q","text":"x","runNowAt":5}]})");
  write_file(shared() / "queue/abc.sent.json", R"({"items":[{"id":"q","text":"x","runNowAt":5}]})");
  write_file(shared() / "queue/broken.json", "{");
  const json agents = json::parse(R"([{"sessionId":"running","id":"runjob","pid":4242}])");
  auto got = scheduler_candidates(context(), agents, static_cast<std::int64_t>(clock_.wall_ms()));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"due", "run-now"}));
}

TEST_F(SchedulerTest, ResumedSessionTakesItsQueueAlong) {
  due_queue(kS1);
  Scheduler scheduler(context());
  scheduler.run_pass();
  EXPECT_EQ(states(), (std::vector<std::string>{"resuming", "resumed"}));
  const auto resumed = events_.named("korvane://scheduler")[1].payload;
  EXPECT_EQ(resumed, json({{"sessionId", kS1}, {"state", "resumed"}, {"to", kS1 + "-new"}, {"name", "Api"}}));
  EXPECT_EQ(respawns_, std::vector<std::string>{kS1 + " Api " + folder_.string()});
  EXPECT_EQ(retired_, std::vector<std::string>{kS1});
  EXPECT_EQ(moved_, std::vector<std::string>{kS1 + ">" + kS1 + "-new"});
}

TEST_F(SchedulerTest, FailedAttemptWaitsTenMinutes) {
  fail_ = true;
  due_queue(kS1);
  Scheduler scheduler(context());
  scheduler.run_pass();
  EXPECT_EQ(states(), (std::vector<std::string>{"resuming", "error"}));
  EXPECT_EQ(events_.named("korvane://scheduler")[1].payload["error"], "claude exited with exit status: 1");
  clock_.advance(15s);
  scheduler.run_pass();
  clock_.advance(584s);
  scheduler.run_pass();
  EXPECT_EQ(respawns_.size(), 1u);
  clock_.advance(1s);
  scheduler.run_pass();
  EXPECT_EQ(respawns_.size(), 2u);
}

TEST_F(SchedulerTest, HandoffInProgressIsLeftAlone) {
  due_queue(kS1);
  {
    std::lock_guard lock(handoffs_->mutex);
    handoffs_->list.push_back({kS1, "Api", "/w", 1, "requested", std::nullopt, "terminal"});
  }
  Scheduler scheduler(context());
  scheduler.run_pass();
  EXPECT_TRUE(states().empty());
  {
    std::lock_guard lock(handoffs_->mutex);
    handoffs_->list[0].state = "error";
  }
  scheduler.run_pass();
  EXPECT_EQ(states(), (std::vector<std::string>{"resuming", "resumed"}));
}

TEST_F(SchedulerTest, SupersededSessionOnlyAnnouncesTheAttempt) {
  due_queue(kS1);
  write_file(shared() / "sessions" / (kS1 + ".json"), json{{"supersededBy", "x"}, {"cwd", folder_.string()}}.dump());
  Scheduler scheduler(context());
  scheduler.run_pass();
  EXPECT_EQ(states(), std::vector<std::string>{"resuming"});
  EXPECT_TRUE(respawns_.empty());
}

TEST_F(SchedulerTest, NeverRespawnsIntoAMissingOrEmptyFolder) {
  due_queue(kS1);
  write_file(shared() / "sessions" / (kS1 + ".json"), json{{"cwd", (root_ / "gone").string()}}.dump());
  due_queue("no-record");
  fs::remove(shared() / "sessions/no-record.json");
  Scheduler scheduler(context());
  scheduler.run_pass();
  EXPECT_TRUE(respawns_.empty());
  EXPECT_EQ(states(), (std::vector<std::string>{"resuming", "error", "resuming", "error"}));
}

TEST_F(SchedulerTest, NoListingSkipsThePass) {
  due_queue(kS1);
  agents_.reset();
  Scheduler scheduler(context());
  scheduler.run_pass();
  EXPECT_TRUE(events_.events().empty());
}

// The whole road with the fake claude: the ended session comes back under a new
// id and its queue file now lives under that id.
TEST_F(SchedulerTest, EndToEndWithTheFakeClaude) {
  due_queue(kS1);
  transcript(kS1, folder_);
  SchedulerContext ctx;
  ctx.korvane_dir = shared();
  ctx.handoffs = handoffs_;
  ctx.events = &events_;
  ctx.respawn.clock = &clock_;
  Scheduler scheduler(ctx);
  scheduler.run_pass();
  ASSERT_EQ(states(), (std::vector<std::string>{"resuming", "resumed"}));
  const std::string to = events_.named("korvane://scheduler")[1].payload["to"];
  EXPECT_NE(to, kS1);
  EXPECT_FALSE(fs::exists(shared() / "queue" / (kS1 + ".json")));
  EXPECT_EQ(json::parse(read_file(shared() / "queue" / (to + ".json")))["items"][0]["id"], "q_1");
}

}  // namespace
}  // namespace korvane
