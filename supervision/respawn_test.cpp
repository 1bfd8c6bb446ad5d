/*
 * Runs respawn_session, resume_agent and retire_session against a scripted claude and checks the
 * commands it was given, the ids returned and the files left. Each test sets the stage with
 * write_scenario, transcript files or its own listers. The fixture's clock is passed in through
 * deps(), and claude_argvs shows afterwards what was run.
 */
#include "supervision/respawn.h"

#include <gtest/gtest.h>

#include "supervision/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// The first eight characters serve as the job id in these tests, so a job id is a prefix of its
// session id.
const std::string kS1 = "0123abcd-ef45-6789-abcd-ef0123456789";

class Respawn : public testing::SupervisionTest {
 protected:
  RespawnDeps deps() {
    RespawnDeps d;
    d.clock = &clock_;
    return d;
  }
  // Compares whole argument lists, so an extra or missing option such as -n makes it false.
  bool ran(const std::vector<std::string>& argv) {
    const auto argvs = claude_argvs();
    return std::find(argvs.begin(), argvs.end(), argv) != argvs.end();
  }
};

TEST_F(Respawn, RunningSessionIsRefusedWithoutRunningClaude) {
  write_scenario({{"agents", json::parse(R"([{"id":"0123abcd","sessionId":")" + kS1 + R"(","pid":4242}])")}});
  EXPECT_EQ(respawn_session(kS1, "Api", root_.string(), deps()).error(), "That session is still running.");
  // Listing agents is allowed, since that is how the running session is noticed; a respawn or
  // resume command would fail this.
  for (const auto& argv : claude_argvs()) EXPECT_EQ(argv.at(0), "agents");
}

TEST_F(Respawn, SessionWithoutTranscriptStartsAFreshConversation) {
  // No transcript was written for this id, so there is nothing to resume. The name of two spaces
  // is trimmed to an empty one.
  const auto now = respawn_session(kS1, "  ", root_.string(), deps());
  ASSERT_TRUE(now) << now.error();
  EXPECT_NE(*now, kS1);
  EXPECT_TRUE(ran({"--bg"})) << "a blank name leaves out -n";
  EXPECT_EQ(respawn_session("../etc", "x", root_.string(), deps()).error(), "bad session id");
}

TEST_F(Respawn, ResumeAgentUnderTheSameIdMovesNothing) {
  transcript(kS1, root_);
  // The resumed job keeps the session id: nothing is retired and the queue stays.
  write_scenario({{"bg", {{"session_id", kS1}}}});
  write_file(shared() / "queue" / (kS1 + ".json"), R"({"items":[]})");
  write_file(shared() / "sessions" / (kS1 + ".json"), "{}");
  const auto now = resume_agent(kS1, "Api", root_.string(), deps());
  ASSERT_TRUE(now) << now.error();
  // Because the id is equal, resume_agent skips both retiring and moving, which the two files
  // below confirm.
  EXPECT_EQ(*now, kS1);
  EXPECT_TRUE(ran({"--bg", "--resume", kS1, "-n", "Api"}));
  EXPECT_TRUE(fs::exists(shared() / "queue" / (kS1 + ".json")));
  EXPECT_TRUE(fs::exists(shared() / "sessions" / (kS1 + ".json")));
}

TEST_F(Respawn, ClosedJobWakesFromTheFolderItsJobRecords) {
  // A worktree agent: its session works in the worktree, its job records the repository.
  const fs::path repo = root_ / "repo";
  const fs::path tree = repo / ".claude/worktrees/w1";
  fs::create_directories(tree);
  transcript(kS1, tree);
  write_file(claude_dir_ / "jobs/0123abcd/state.json", json{{"cwd", repo.string()}}.dump());
  write_scenario({{"bg", {{"session_id", kS1}}}});
  // The first look must show no job, else respawn_session would take the way of a listed job. From
  // the second look on the job has a pid, which ends the wait.
  int looks = 0;
  RespawnDeps d = deps();
  d.list_all_agents = [] {
    return json::parse(R"([{"id":"0123abcd","sessionId":")" + kS1 + R"(","state":"stopped"}])");
  };
  d.list_agents = [&]() -> std::optional<json> {
    if (looks++ == 0) return json::array();
    return json::parse(R"([{"id":"0123abcd","sessionId":")" + kS1 + R"(","pid":4242}])");
  };
  const auto now = respawn_session(kS1, "Api", tree.string(), d);
  ASSERT_TRUE(now) << now.error();
  // The name Api is left out although it was given, because a previous job was found and -n is
  // passed only without one.
  EXPECT_EQ(claude_runs().back()["argv"], (json{"--bg", "--resume", kS1}));
  // Claude Code passes the caller's gateway to the woken job only from there.
  EXPECT_EQ(claude_runs().back()["cwd"], repo.string());
}

TEST_F(Respawn, RetireKeepsChainFilesSafeAndSkipsRmInWorktrees) {
  // A record whose "supersededBy" text would name a file outside the folder.
  write_file(shared() / "sessions/old.json", R"({"sessionId":"../../victim","supersededBy":"s1"})");
  write_file(claude_dir_ / "victim.json", "keep");
  write_file(shared() / "sessions/s1.json", R"({"sessionId":"s1"})");
  write_file(shared() / "requests/s1.json", "{}");
  // The old record's sessionId, joined to the sessions folder, would lead two folders up to
  // victim.json. remove_shared_file checks each id of the chain, so that one is refused while s1
  // is removed. The folder given here contains /.claude/worktrees/, which keeps retire_session
  // from running rm.
  retire_session("s1", (root_ / "repo/.claude/worktrees/w1").string(), deps());
  EXPECT_TRUE(fs::exists(claude_dir_ / "victim.json"));
  EXPECT_FALSE(fs::exists(shared() / "sessions/s1.json"));
  EXPECT_FALSE(fs::exists(shared() / "requests/s1.json"));
  for (const auto& argv : claude_argvs()) EXPECT_NE(argv.at(0), "rm");
}

}  // namespace
}  // namespace korvane
