// Starting, cancelling and finishing hand-offs, against the fake claude and the
// fake plugin's files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "supervision/handoff.h"
#include "supervision/supervision.h"
#include "supervision/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class HandoffOps : public testing::SupervisionTest {
 protected:
  // Returns a copy taken under the mutex, so the checks read it without holding the lock. It must
  // not be called while the mutex is held, as std::mutex is not recursive.
  std::vector<Handoff> records() {
    std::lock_guard lock(handoffs_->mutex);
    return handoffs_->list;
  }
  // Gives the id of a process that has already ended: the child exits at once and waitpid reaps
  // it, so not even a zombie answers to that id. _exit keeps the child from running the test
  // program's exit handlers.
  static pid_t dead_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }
};

TEST_F(HandoffOps, InteractiveSessionGetsARequestFileAndWaits) {
  agents_ = json::parse(R"([{"sessionId":"s1","kind":"interactive","name":"Api"}])");
  ASSERT_TRUE(handoff_start(handoff_context(), "s1", "Api", "/w/api"));
  // The exact text pins the key order and the compact form; `at` holds the same clock reading as
  // the record's requested_at.
  EXPECT_EQ(read_file(shared() / "requests/s1.json"),
            R"({"action":"handoff","at":)" + std::to_string(clock_.wall_ms()) + "}");
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0], (Handoff{"s1", "Api", "/w/api", clock_.wall_ms(), "requested", std::nullopt, "terminal"}));
  EXPECT_TRUE(workers_.empty());
  // The page gets byte for byte what was written to disk.
  EXPECT_EQ(events_.named("korvane://handoffs").back().payload_json, read_file(data_dir_ / "handoffs.json"));
  EXPECT_FALSE(fs::exists(data_dir_ / "handoffs.json.tmp"));

  // A second start replaces the record and moves it to the end.
  agents_ = json::parse(R"([{"sessionId":"s1","kind":"interactive"},{"sessionId":"s0","kind":"interactive"}])");
  // The list goes from [s1] to [s1, s0], then to [s0, s1]: still two records, with s1 now at index
  // 1.
  ASSERT_TRUE(handoff_start(handoff_context(), "s0", "Zero", "/w/z"));
  ASSERT_TRUE(handoff_start(handoff_context(), "s1", "Api", "/w/api"));
  ASSERT_EQ(records().size(), 2u);
  EXPECT_EQ(records()[1].session_id, "s1");
}

TEST_F(HandoffOps, EndedSessionResumesAtOnce) {
  // An older request is planted, because a session that has ended is resumed directly and its
  // request file has to go.
  write_file(shared() / "requests/s1.json", R"({"action":"exit","at":1})");
  ASSERT_TRUE(handoff_start(handoff_context(), "s1", "Api", "/w/api"));
  EXPECT_FALSE(fs::exists(shared() / "requests/s1.json"));
  // The record is still "resuming" because the fixture notes the worker's session id in workers_
  // and nothing has settled the resume yet.
  EXPECT_EQ(records().at(0).state, "resuming");
  EXPECT_EQ(records().at(0).from, "ended");
  EXPECT_EQ(workers_, std::vector<std::string>{"s1"});

  // Claude Code keeps a job it just stopped in its running list a while, with no process.
  agents_ = json::parse(R"([{"sessionId":"s2","kind":"background","id":"s2job","state":"stopped"}])");
  ASSERT_TRUE(handoff_start(handoff_context(), "s2", "Closed", "/w/c"));
  EXPECT_EQ(records().at(1).from, "ended");
  EXPECT_EQ(workers_, (std::vector<std::string>{"s1", "s2"}));
}

TEST_F(HandoffOps, Refusals) {
  agents_ = json::parse(R"([{"sessionId":"s1","kind":"background","id":"s1job"}])");
  // A background entry with no state counts as running, unlike the stopped s2 in the test above.
  EXPECT_EQ(handoff_start(handoff_context(), "s1", "Api", "/w").error(), "Api is already running in Korvane.");
  // Having no listing at all differs from a listing without the session: the first refuses the
  // start, the second means the session has ended.
  agents_.reset();
  EXPECT_EQ(handoff_start(handoff_context(), "s2", "B", "/w").error(),
            "could not ask claude which sessions are running");
  // The listing is still missing here, so this answer shows that the id is checked before the
  // listing matters.
  EXPECT_EQ(handoff_start(handoff_context(), "../x", "B", "/w").error(), "bad session id");
  // A start that expected another state leaves the session alone.
  agents_ = json::parse(R"([{"sessionId":"s1","kind":"interactive"}])");
  EXPECT_EQ(handoff_start(handoff_context(), "s1", "Api", "/w", "ended").error(), "Api is running in a terminal now.");
  EXPECT_FALSE(fs::exists(shared() / "requests/s1.json"));
  // s2 is not in the listing, so it counts as ended, which does not match the expected "terminal".
  EXPECT_EQ(handoff_start(handoff_context(), "s2", "B", "/w", "terminal").error(),
            "B is not running in a terminal any more.");
  EXPECT_TRUE(workers_.empty());
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(events_.count("korvane://handoffs"), 0u);
}

TEST_F(HandoffOps, EditorPanelThatStillRunsTheSessionRefuses) {
  plugin({"session", "s1", "--set", R"(host={"kind":"extension"})"});
  // The test's own pid is used because that process is certain to be alive during the check.
  write_file(claude_dir_ / "sessions/77.json", json{{"pid", ::getpid()}, {"sessionId", "s1"}}.dump());
  EXPECT_EQ(handoff_start(handoff_context(), "s1", "Api", "/w").error(),
            "Api is still open in its editor's Claude Code panel, which can't hand it over: close its tab there, then "
            "resume it here.");
  write_file(claude_dir_ / "sessions/77.json", json{{"pid", dead_pid()}, {"sessionId", "s1"}}.dump());
  EXPECT_TRUE(handoff_start(handoff_context(), "s1", "Api", "/w"));
  // Signal 0 never goes to init or to a wrapped id that would address every process.
  write_file(claude_dir_ / "sessions/77.json", json{{"pid", 1}, {"sessionId", "s1"}}.dump());
  EXPECT_TRUE(handoff_start(handoff_context(), "s1", "Api", "/w"));
  // 4294967295 is 2^32 - 1, which becomes -1 in a signed 32-bit pid_t. kill(-1, 0) succeeds when
  // at least one process can be signalled, so a check that let it through would take the session
  // as running.
  write_file(claude_dir_ / "sessions/77.json", json{{"pid", 4294967295u}, {"sessionId", "s1"}}.dump());
  EXPECT_TRUE(handoff_start(handoff_context(), "s1", "Api", "/w"));
}

TEST_F(HandoffOps, CancelDeletesOnlyInsideTheRequestsFolder) {
  write_file(shared() / "requests/s1.json", "{}");
  // With the id "../..", adding .json and joining the result to the requests folder would name
  // this file: requests/../...json.
  write_file(shared() / "...json", "keep");
  write_file(claude_dir_ / "..json", "keep");
  handoff_cancel(handoff_context(), "../..");
  handoff_cancel(handoff_context(), "..");
  EXPECT_TRUE(fs::exists(shared() / "...json"));
  EXPECT_TRUE(fs::exists(claude_dir_ / "..json"));
  EXPECT_EQ(events_.count("korvane://handoffs"), 2u) << "saved and announced even with nothing removed";
  handoff_cancel(handoff_context(), "s1");
  EXPECT_FALSE(fs::exists(shared() / "requests/s1.json"));
  EXPECT_EQ(read_file(data_dir_ / "handoffs.json"), "[]");
}

TEST_F(HandoffOps, WorkerResumesUnderANewIdAndMovesTheQueue) {
  const std::string s1 = "0123abcd-ef45-6789-abcd-ef0123456789";
  const fs::path folder = root_ / "proj";
  fs::create_directories(folder);
  transcript(s1, folder);
  write_file(shared() / "queue" / (s1 + ".json"), R"({"v":1,"items":[{"id":"q_1","text":"go"}]})");
  write_file(shared() / "requests" / (s1 + ".json"), "{}");
  auto ctx = handoff_context();
  ctx.respawn.list_agents = {};  // the fake claude's own listing
  // The start leaves the record in "resuming"; the test then calls the worker body itself, on this
  // thread, so the checks below need no waiting.
  ASSERT_TRUE(handoff_start(ctx, s1, "Api", folder.string()));
  handoff_worker(ctx, s1, "Api", folder.string());

  const auto done = events_.named("korvane://handoff-done");
  ASSERT_EQ(done.size(), 1u);
  const std::string to = done[0].payload["to"];
  EXPECT_EQ(done[0].payload["from"], s1);
  EXPECT_NE(to, s1);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(events_.named("korvane://handoffs").back().payload, json::array());
  EXPECT_FALSE(fs::exists(shared() / "queue" / (s1 + ".json")));
  EXPECT_EQ(json::parse(read_file(shared() / "queue" / (to + ".json")))["items"][0]["id"], "q_1");
  EXPECT_FALSE(fs::exists(shared() / "requests" / (s1 + ".json")));
  const auto argvs = claude_argvs();
  // The fake claude is also asked for its listing, so the resume call is searched for among all
  // the calls instead of expected at a fixed index.
  EXPECT_NE(std::find(argvs.begin(), argvs.end(), std::vector<std::string>{"--bg", "--resume", s1, "-n", "Api"}),
            argvs.end());
}

TEST_F(HandoffOps, FailedResumeLeavesTheRecordInError) {
  const std::string s1 = "0123abcd-ef45-6789-abcd-ef0123456789";
  // The fake claude fails its --bg call with exit code 1, and the text it puts on stderr has to
  // come back as the record's error.
  write_scenario({{"commands", {{"--bg", {{"stderr", "workspace is not trusted"}, {"exit", 1}}}}}});
  auto ctx = handoff_context();
  ctx.respawn.list_agents = {};
  ASSERT_TRUE(handoff_start(ctx, s1, "Api", root_.string()));
  handoff_worker(ctx, s1, "Api", root_.string());
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].state, "error");
  EXPECT_EQ(records()[0].error, "workspace is not trusted");
  EXPECT_EQ(events_.count("korvane://handoff-done"), 0u);
}

// The command bodies work on the application's own Handoffs and emitter.
TEST_F(HandoffOps, CommandBodiesUseTheApplicationState) {
  // The commands find the state through app_, so the fixture's Handoffs is registered first;
  // records() then sees what they change.
  app_.states.manage(handoffs_);
  {
    // The inner scope releases the lock before the commands and records() run, as records() locks
    // the same mutex.
    std::lock_guard lock(handoffs_->mutex);
    handoffs_->list.push_back({"s1", "Api", "/w", 5, "error", std::string("boom"), "ended"});
    handoffs_->list.push_back({"s2", "B", "/w", 6, "expired", std::nullopt, "terminal"});
  }
  // Members in their declared order, not sorted.
  EXPECT_EQ(handoff_list_command(app_).dump(),
            R"([{"sessionId":"s1","name":"Api","cwd":"/w","requestedAt":5,"state":"error","error":"boom",)"
            R"("from":"ended"},{"sessionId":"s2","name":"B","cwd":"/w","requestedAt":6,"state":"expired",)"
            R"("from":"terminal"}])");
  EXPECT_TRUE(handoff_cancel_command(app_, "s1")->is_null());
  EXPECT_EQ(records().size(), 1u);
  EXPECT_EQ(events_.named("korvane://handoffs").back().payload.size(), 1u);
  EXPECT_EQ(handoff_start_command(app_, "a/b", "x", "/w").error(), "bad session id");
}

}  // namespace
}  // namespace korvane
