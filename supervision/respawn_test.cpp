#include "supervision/respawn.h"

#include <gtest/gtest.h>

#include "supervision/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

const std::string kS1 = "0123abcd-ef45-6789-abcd-ef0123456789";

class Respawn : public testing::SupervisionTest {
 protected:
  RespawnDeps deps() {
    RespawnDeps d;
    d.clock = &clock_;
    return d;
  }
  bool ran(const std::vector<std::string>& argv) {
    const auto argvs = claude_argvs();
    return std::find(argvs.begin(), argvs.end(), argv) != argvs.end();
  }
};

TEST_F(Respawn, RunningSessionIsRefusedWithoutRunningClaude) {
  write_scenario({{"agents", json::parse(R"([{"id":"0123abcd","sessionId":")" + kS1 + R"(","pid":4242}])")}});
  EXPECT_EQ(respawn_session(kS1, "Api", root_.string(), deps()).error(), "That session is still running.");
  for (const auto& argv : claude_argvs()) EXPECT_EQ(argv.at(0), "agents");
}

TEST_F(Respawn, SessionWithoutTranscriptStartsAFreshConversation) {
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
  EXPECT_EQ(*now, kS1);
  EXPECT_TRUE(ran({"--bg", "--resume", kS1, "-n", "Api"}));
  EXPECT_TRUE(fs::exists(shared() / "queue" / (kS1 + ".json")));
  EXPECT_TRUE(fs::exists(shared() / "sessions" / (kS1 + ".json")));
}

TEST_F(Respawn, RetireKeepsChainFilesSafeAndSkipsRmInWorktrees) {
  // A record whose "supersededBy" text would name a file outside the folder.
  write_file(shared() / "sessions/old.json", R"({"sessionId":"../../victim","supersededBy":"s1"})");
  write_file(claude_dir_ / "victim.json", "keep");
  write_file(shared() / "sessions/s1.json", R"({"sessionId":"s1"})");
  write_file(shared() / "requests/s1.json", "{}");
  retire_session("s1", (root_ / "repo/.claude/worktrees/w1").string(), deps());
  EXPECT_TRUE(fs::exists(claude_dir_ / "victim.json"));
  EXPECT_FALSE(fs::exists(shared() / "sessions/s1.json"));
  EXPECT_FALSE(fs::exists(shared() / "requests/s1.json"));
  for (const auto& argv : claude_argvs()) EXPECT_NE(argv.at(0), "rm");
}

}  // namespace
}  // namespace korvane
