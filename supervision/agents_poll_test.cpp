#include "supervision/agents_poll.h"

#include <gtest/gtest.h>

#include <thread>

#include "agents/agent_list.h"
#include "platform/fake/fake_file_watcher.h"
#include "platform/linux/inotify_watcher.h"
#include "supervision/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;
using namespace std::chrono_literals;

TEST(RestartDue, Table) {
  struct Case {
    const char* agent;
    const char* record;  // nullptr: no record
    bool due;
  } cases[] = {
      {R"({"status":"busy","state":"working"})", R"({"status":"idle"})", false},
      {R"({"status":"idle"})", R"({"status":"idle"})", true},
      {R"({"status":"idle"})", R"({"status":"ended"})", true},
      {R"({"status":"idle"})", R"({"status":"working"})", false},
      {R"({"status":"idle"})", R"({"name":"x"})", false},
      {R"({"status":"idle"})", R"({})", false},
      {R"({"status":"idle"})", R"([1])", false},
      {R"({"status":"idle"})", R"({"status":"idle","subagents":[{"status":"done"},{"status":"running"}]})", false},
      {R"({"status":"idle"})", R"({"status":"idle","subagents":[{"status":"done"}]})", true},
      {R"({"status":"busy","state":"done"})", nullptr, true},
      {R"({"status":"busy"})", nullptr, false},
      {R"({"status":"busy","state":"thinking"})", nullptr, false},
      {R"({})", nullptr, true},
      {R"({"status":"idle"})", nullptr, true},
  };
  for (const auto& c : cases) {
    std::optional<json> record;
    if (c.record) record = json::parse(c.record);
    EXPECT_EQ(restart_due(json::parse(c.agent), record), c.due) << c.agent << " / " << (c.record ? c.record : "none");
  }
}

class Poll : public testing::SupervisionTest {
 protected:
  PollContext context() {
    PollContext ctx;
    ctx.handoff = handoff_context();
    ctx.pending = pending_;
    ctx.start_restart = [this](const std::string& id, const json& entry) { restarted_.emplace_back(id, entry); };
    ctx.tray_rebuild = [this](const json& agents) {
      ++trays_;
      tray_agents_ = agents;
    };
    ctx.window_on_screen = [this] { return window_; };
    ctx.preview = [this] { return preview_; };
    return ctx;
  }
  void add_handoff(const std::string& id, const std::string& state, const std::string& from = "terminal") {
    std::lock_guard lock(handoffs_->mutex);
    handoffs_->list.push_back({id, "n", "/w", clock_.wall_ms(), state, std::nullopt, from});
  }
  Handoff handoff(std::size_t i = 0) {
    std::lock_guard lock(handoffs_->mutex);
    return handoffs_->list.at(i);
  }
  void write_request(const std::string& id) {
    write_file(shared() / "requests" / (id + ".json"), json{{"action", "handoff"}, {"at", clock_.wall_ms()}}.dump());
  }

  std::shared_ptr<PendingRestarts> pending_ = std::make_shared<PendingRestarts>();
  std::vector<std::pair<std::string, json>> restarted_;
  int trays_ = 0;
  json tray_agents_;
  bool window_ = false;
  bool preview_ = false;
};

TEST_F(Poll, AgentEventsFollowChangesOfTheList) {
  AgentsPoll poll(context());
  poll.run_pass();
  EXPECT_EQ(events_.named("korvane://agents").at(0).payload, json::array());
  poll.run_pass();
  ASSERT_EQ(events_.count("korvane://agents-read"), 1u);
  EXPECT_TRUE(events_.named("korvane://agents-read")[0].payload.is_null());
  agents_ = json::parse(R"([{"sessionId":"s1","status":"idle"}])");
  poll.run_pass();
  agents_ = json::parse(R"([{"sessionId":"s1","status":"busy"}])");
  poll.run_pass();
  EXPECT_EQ(events_.count("korvane://agents"), 3u);
  EXPECT_EQ(trays_, 4);

  agents_.reset();  // claude gave no list: no agent event, but the tray still follows the records
  events_.clear();
  EXPECT_EQ(poll.run_pass(), 10s);
  EXPECT_TRUE(events_.events().empty());
  EXPECT_EQ(trays_, 5);
  EXPECT_EQ(tray_agents_, json::parse(R"([{"sessionId":"s1","status":"busy"}])")) << "the last list read";
}

TEST_F(Poll, TrayIsRebuiltEveryPassWhenClaudeNeverAnswers) {
  agents_.reset();
  AgentsPoll poll(context());
  poll.run_pass();
  poll.run_pass();
  EXPECT_EQ(trays_, 2);
  EXPECT_EQ(tray_agents_, json::array());
}

TEST_F(Poll, PeriodFollowsWindowsAndWaitingWork) {
  AgentsPoll poll(context());
  EXPECT_EQ(poll.run_pass(), 10s);
  window_ = true;
  EXPECT_EQ(poll.run_pass(), 4s);
  window_ = false;
  pending_->add("not-listed");
  EXPECT_EQ(poll.run_pass(), 10s) << "the pass dropped the restart of an agent that is not listed";
  agents_ = json::parse(R"([{"sessionId":"s1","status":"busy","state":"working"}])");
  pending_->add("s1");
  EXPECT_EQ(poll.run_pass(), 2s);
  pending_->remove("s1");
  add_handoff("s1", "served");
  EXPECT_EQ(poll.run_pass(), 2s);
}

// claude is asked again only when its files changed, work waits on the list, or
// the last reading is a minute old; a pass in between tells the page the list
// it has stands.
TEST_F(Poll, ClaudeIsAskedOnlyWhenItsListCanHaveChanged) {
  PollContext ctx = context();
  int runs = 0;
  ctx.handoff.respawn.list_agents = [this, &runs] {
    ++runs;
    return agents_;
  };
  bool changed = true;
  ctx.agents_may_have_changed = [&changed] { return std::exchange(changed, false); };
  agents_ = json::parse(R"([{"sessionId":"s1","status":"idle"}])");
  AgentsPoll poll(ctx);
  struct Step {
    const char* what;
    std::function<void()> before;
    int runs;  // after the pass
  } steps[] = {
      {"first pass", [] {}, 1},
      {"nothing changed", [&] { clock_.advance(4s); }, 1},
      {"a file changed", [&] { changed = true; }, 2},
      {"a restart waits", [&] { pending_->add("s9"); }, 3},  // not listed: dropped by this pass
      {"quiet again", [&] { clock_.advance(4s); }, 3},
      {"a hand-off waits", [&] { add_handoff("s1", "requested"); }, 4},
      {"still waiting", [] {}, 5},
      {"the hand-off ended",
       [&] {
         std::lock_guard lock(handoffs_->mutex);
         handoffs_->list.clear();
       },
       5},
      {"59 s later", [&] { clock_.advance(59s); }, 5},
      {"a minute after the last reading", [&] { clock_.advance(1s); }, 6},
  };
  for (const auto& step : steps) {
    step.before();
    poll.run_pass();
    EXPECT_EQ(runs, step.runs) << step.what;
  }
  EXPECT_EQ(events_.count("korvane://agents"), 1u);
  EXPECT_EQ(trays_, 10) << "the tray follows every pass";

  // A list claude failed to give is asked for again at the next pass.
  agents_.reset();
  changed = true;
  poll.run_pass();
  poll.run_pass();
  EXPECT_EQ(runs, 8);
}

// A close asks claude's list just before it stops the agent: once the files say
// the agents changed, the poll reads anew rather than take that cached reading,
// which would show the closed agent running until the minute's fallback.
TEST_F(Poll, AChangeOfTheFilesIsReadPastTheCachedList) {
  PollContext ctx = context();
  ctx.handoff.respawn.list_agents = {};  // the fake claude's own listing, through the shared cache
  bool changed = true;
  ctx.agents_may_have_changed = [&changed] { return std::exchange(changed, false); };
  write_scenario({{"agents", json::parse(R"([{"sessionId":"s1","status":"idle"}])")}});
  AgentsPoll poll(ctx);
  poll.run_pass();
  write_scenario({{"agents", json::array()}});
  ASSERT_EQ(list_cli_agents(), json::parse(R"([{"sessionId":"s1","status":"idle"}])")) << "still cached";
  changed = true;
  poll.run_pass();
  EXPECT_EQ(events_.named("korvane://agents").back().payload, json::array());
}

// Discovery shares the poll's list while the files it was read from did not change.
TEST_F(Poll, TheListReadIsSharedUntilClaudesFilesChange) {
  PollContext ctx = context();
  std::optional<std::uint64_t> changes;  // none: not watched
  ctx.agent_file_changes = [&changes] { return changes; };
  agents_ = json::parse(R"([{"sessionId":"s1","status":"idle"}])");
  AgentsPoll poll(ctx);
  poll.run_pass();
  EXPECT_FALSE(settled_agents()) << "the files are not watched";
  changes = 3;
  poll.run_pass();
  EXPECT_EQ(settled_agents(), agents_);
  changes = 4;
  EXPECT_FALSE(settled_agents()) << "a file changed since";
  AgentsPoll(context()).run_pass();  // the shared reading no longer refers to `changes`
}

// The real inotify watcher on a Claude folder that has none of the three folders
// yet: each is watched once made, and a write anywhere in jobs/ counts.
TEST_F(Poll, AgentFilesWatchSeesClaudesAgentFiles) {
  const fs::path dir = claude_dir_ / "watched";
  fs::create_directories(dir);
  platform::InotifyWatcher inotify;
  AgentFilesWatch files(inotify, dir);
  EXPECT_TRUE(files.take_change()) << "nothing is known at first";
  EXPECT_FALSE(files.take_change());
  const auto seen = [&] {
    for (int i = 0; i < 1000; ++i) {
      if (files.take_change()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  write_file(dir / "settings.json", "{}");
  fs::create_directories(dir / "jobs" / "j1");
  ASSERT_TRUE(seen()) << "jobs/ appeared";
  struct Case {
    const char* file;
  } cases[] = {{"jobs/j1/state.json"}, {"sessions/123.json"}, {"daemon/roster.json"}, {"jobs/pins.json"}};
  for (const auto& c : cases) {
    if (fs::create_directories((dir / c.file).parent_path())) {
      EXPECT_TRUE(seen()) << "the folder of " << c.file;
    }
    write_file(dir / c.file, "{}");
    EXPECT_TRUE(seen()) << c.file;
  }
}

// At the top of the Claude folder only the three folders count; while the folder
// itself cannot be watched every pass counts as changed, until it can.
TEST_F(Poll, AgentFilesWatchIgnoresTheRestOfTheClaudeFolder) {
  using Kind = platform::FileEvent::Kind;
  platform::FakeFileWatcher watcher;
  const fs::path dir = claude_dir_;
  watcher.calls.fail("watch " + dir.string(), "No such file or directory (os error 2)");
  AgentFilesWatch files(watcher, dir);
  EXPECT_TRUE(files.take_change());
  EXPECT_TRUE(files.take_change()) << "not watched: nothing says the list stands";
  watcher.calls.clear_failures();
  EXPECT_TRUE(files.take_change()) << "watched from this call on";
  EXPECT_FALSE(files.take_change());
  EXPECT_TRUE(watcher.is_watched(dir / "jobs", true));
  const struct {
    const char* path;
    Kind kind;
    bool counts;
  } cases[] = {
      {"settings.json", Kind::modified, false},
      {".claude.json", Kind::renamed, false},
      {"daemon.log", Kind::modified, false},
      {"sessions", Kind::created, true},
      {"jobs", Kind::removed, true},
      {"", Kind::overflow, true},
  };
  for (const auto& c : cases) {
    watcher.fire(dir, {{c.kind == Kind::overflow ? fs::path() : dir / c.path, c.kind}});
    EXPECT_EQ(files.take_change(), c.counts) << c.path;
  }
  watcher.fire(dir / "sessions", {{dir / "sessions/1.json", Kind::created}});
  EXPECT_TRUE(files.take_change());
}

TEST_F(Poll, PendingRestartsRunWhenQuietAndDropWhenGone) {
  agents_ = json::parse(R"([{"sessionId":"s1","id":"job1","status":"idle"},{"sessionId":"s2","status":"idle"}])");
  write_file(shared() / "sessions/s1.json", R"({"status":"idle","subagents":[{"status":"running"}]})");
  pending_->add("s1");
  pending_->add("gone");
  AgentsPoll poll(context());
  poll.run_pass();
  EXPECT_TRUE(restarted_.empty());
  EXPECT_EQ(pending_->copy(), std::vector<std::string>{"s1"});
  EXPECT_EQ(events_.named("korvane://restarts").back().payload, json::parse(R"(["s1"])"));

  write_file(shared() / "sessions/s1.json", R"({"status":"idle","subagents":[{"status":"done"}]})");
  poll.run_pass();
  ASSERT_EQ(restarted_.size(), 1u);
  EXPECT_EQ(restarted_[0].first, "s1");
  EXPECT_EQ(restarted_[0].second["id"], "job1");
  EXPECT_TRUE(pending_->copy().empty());
  EXPECT_EQ(events_.named("korvane://restarts").back().payload, json::array());
}

TEST_F(Poll, HandoffServedByThePluginThenExpiresWithoutWaiting) {
  agents_ = json::parse(R"([{"sessionId":"s1","kind":"interactive"}])");
  add_handoff("s1", "requested");
  write_request("s1");
  AgentsPoll poll(context());
  poll.run_pass();
  EXPECT_EQ(handoff().state, "requested");
  plugin({"serve", "s1"});
  poll.run_pass();
  EXPECT_EQ(handoff().state, "served");
  EXPECT_EQ(events_.named("korvane://handoffs").back().payload[0]["state"], "served");
  EXPECT_EQ(json::parse(read_file(data_dir_ / "handoffs.json"))[0]["state"], "served");

  clock_.advance(600s);
  poll.run_pass();
  EXPECT_EQ(handoff().state, "served") << "600 s exactly is not more than 600 s";
  clock_.advance(1ms);
  poll.run_pass();
  EXPECT_EQ(handoff().state, "expired");
  EXPECT_FALSE(fs::exists(shared() / "requests/s1.json"));
  EXPECT_TRUE(workers_.empty());
}

TEST_F(Poll, WaitingRequestIsRenewedAndNeverExpires) {
  agents_ = json::parse(R"([{"sessionId":"s1","kind":"interactive"}])");
  add_handoff("s1", "requested");
  write_request("s1");
  plugin({"serve", "s1", "--waiting", "a turn is running"});
  const auto first = handoff().requested_at;
  AgentsPoll poll(context());
  clock_.advance(480s);
  poll.run_pass();
  EXPECT_EQ(handoff().requested_at, first) << "renewed only after more than 480 s";
  for (int i = 0; i < 4; ++i) {
    clock_.advance(481s);
    poll.run_pass();
    EXPECT_EQ(handoff().state, "requested");
    EXPECT_EQ(handoff().requested_at, clock_.wall_ms());
    const auto request = json::parse(read_file(shared() / "requests/s1.json"));
    EXPECT_EQ(request["at"], clock_.wall_ms());
    EXPECT_EQ(request["waiting"], "a turn is running") << "the plugin's marks are kept";
  }
  EXPECT_FALSE(fs::exists(shared() / "requests/s1.json.tmp"));
}

TEST_F(Poll, HandoffOfAnAgentThatLeftItsTerminalStartsItsWorker) {
  agents_ = json::parse(R"([{"sessionId":"other"}])");
  add_handoff("s1", "requested");
  add_handoff("s2", "error");
  AgentsPoll poll(context());
  poll.run_pass();
  EXPECT_EQ(handoff(0).state, "resuming");
  EXPECT_EQ(handoff(1).state, "error");
  EXPECT_EQ(workers_, std::vector<std::string>{"s1"});
}

TEST_F(Poll, SessionMovedIntoAnEditorExtensionIsDropped) {
  agents_ = json::parse(R"([{"sessionId":"s1"}])");
  add_handoff("s1", "requested");
  write_request("s1");
  plugin({"session", "s1", "--set", R"(host={"kind":"extension","app":"VS Code"})"});
  AgentsPoll poll(context());
  poll.run_pass();
  EXPECT_TRUE(handoff_list(handoff_context()).empty());
  EXPECT_FALSE(fs::exists(shared() / "requests/s1.json"));
}

TEST_F(Poll, PreviewLeavesHandoffsAlone) {
  preview_ = true;
  add_handoff("s1", "requested");
  AgentsPoll poll(context());
  poll.run_pass();
  EXPECT_EQ(handoff().state, "requested");
  EXPECT_EQ(events_.count("korvane://agents"), 1u);
}

}  // namespace
}  // namespace korvane
