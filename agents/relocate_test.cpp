#include "agents/relocate.h"

#include <gmock/gmock.h>

#include "agents/agent_list.h"
#include "agents/claude_runs.h"
#include "agents/lifecycle.h"
#include "agents/test_support.h"
#include "app/session_files.h"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class RelocateTest : public AgentsTest {
 protected:
  void SetUp() override {
    AgentsTest::SetUp();
    use_manual_clock();
    from_ = root_ / "from";
    to_ = root_ / "to";
    fs::create_directories(from_);
    fs::create_directories(to_);
  }
  // A closed background job started in `from_` with `flags`, with a transcript.
  json closed_job(const std::vector<std::string>& flags) {
    ProcessSpec bg = claude_command();
    bg.args = {"--bg"};
    bg.args.insert(bg.args.end(), flags.begin(), flags.end());
    bg.cwd = from_;
    EXPECT_TRUE(run_checked(std::move(bg)));
    cli_agents_cache().clear();
    const json job = list_cli_agents()->back();
    EXPECT_EQ(agent_close(app_, job["sessionId"]), CommandResult("stopped"));
    cli_agents_cache().clear();
    write_file(project(from_) / (job["sessionId"].get<std::string>() + ".jsonl"), "{}\n");
    return job;
  }
  fs::path project(const fs::path& folder) { return claude_dir_ / "projects" / project_folder_name(folder.string()); }
  std::vector<std::string> last_bg_run() {
    for (auto argv : [&] {
           auto all = claude_argvs();
           std::reverse(all.begin(), all.end());
           return all;
         }()) {
      if (!argv.empty() && argv[0] == "--bg") return argv;
    }
    return {};
  }

  fs::path from_, to_;
};

TEST(WithoutWorktreeFlags, Table) {
  EXPECT_THAT(without_worktree_flags({"-n", "old", "-w", "wt", "--model", "x", "--worktree=y", "--worktree"}),
              ElementsAre("-n", "old", "--model", "x"));
  EXPECT_THAT(without_worktree_flags({"-w", "--verbose"}), ElementsAre("--verbose"));
  EXPECT_THAT(without_worktree_flags({"--worktree", "", "a"}), ElementsAre("a"));
}

TEST(RespawnFlags, OnlyStringsOfAnArray) {
  EXPECT_EQ(respawn_flags(json{{"respawnFlags", {"-n", 1, "x"}}}), (std::vector<std::string>{"-n", "x"}));
  EXPECT_EQ(respawn_flags(json{{"respawnFlags", "x"}}), std::nullopt);
  EXPECT_EQ(respawn_flags(json::array()), std::nullopt);
}

TEST_F(RelocateTest, CopyingMemoryKeepsWhatIsThereAndCopiesLinksAsLinks) {
  const fs::path source = root_ / "src", target = root_ / "dst";
  write_file(source / "a.md", "new a");
  write_file(source / "deep" / "b.md", "b");
  write_file(target / "a.md", "old a");
  fs::permissions(source / "deep" / "b.md", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  write_file(root_ / "secret.txt", "secret");
  fs::create_symlink(root_ / "secret.txt", source / "link.md");

  ASSERT_TRUE(copy_dir_recursive(source, target));
  EXPECT_EQ(read_file(target / "a.md"), "old a");
  EXPECT_EQ(read_file(target / "deep" / "b.md"), "b");
  EXPECT_EQ(fs::status(target / "deep" / "b.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  ASSERT_TRUE(fs::is_symlink(target / "link.md"));
  EXPECT_EQ(fs::read_symlink(target / "link.md"), root_ / "secret.txt");
  EXPECT_TRUE(copy_dir_recursive(root_ / "missing", root_ / "never"));
  EXPECT_FALSE(fs::exists(root_ / "never"));
}

TEST_F(RelocateTest, RelocatesAClosedJobWithItsFlags) {
  const json job = closed_job({"-n", "old", "--model", "x"});
  const std::string session = job["sessionId"];
  write_file(project(from_) / "memory" / "notes.md", "remember");

  const auto moved = agent_resume_elsewhere(app_, session, "ignored", from_.string(), to_.string());
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_NE(moved->get<std::string>(), session);
  EXPECT_EQ(read_file(project(to_) / "memory" / "notes.md"), "remember");
  EXPECT_THAT(last_bg_run(), ElementsAre("--bg", "--resume", session, "-n", "old", "--model", "x"));
  bool removed_old = false;
  for (const auto& argv : claude_argvs()) removed_old |= argv == std::vector<std::string>{"rm", job["id"]};
  EXPECT_TRUE(removed_old);
  for (const auto& run : claude_runs()) {
    if (run["argv"][0] == "--bg" && run["argv"].size() > 1 && run["argv"][1] == "--resume") {
      EXPECT_EQ(run["cwd"], to_.string());
    }
  }
}

TEST_F(RelocateTest, AnUntrustedFolderKeepsTheFlagsForTheRetry) {
  const json job = closed_job({"--model", "x", "-w", "wt-name"});
  // The job's own worktree refuses the move before anything changes.
  const std::string session = job["sessionId"];
  const auto refused = agent_resume_elsewhere(app_, session, "n", from_.string(), to_.string());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), ::testing::StartsWith("It works in a worktree of its own ("));
  write_file(claude_dir_ / "jobs" / job["id"].get<std::string>() / "state.json",
             R"({"respawnFlags":["--model","x","-w","wt-name"]})");

  write_scenario(
      {{"commands", {{"--bg --resume", {{"stderr", "Error: workspace not trusted"}, {"exit", 1}, {"times", 1}}}}}});
  EXPECT_EQ(agent_resume_elsewhere(app_, session, " Named ", from_.string(), to_.string()),
            CommandResult(std::unexpected("Error: workspace not trusted")));
  // The old job is gone; the retry still starts the new one with its flags.
  const auto moved = agent_resume_elsewhere(app_, session, " Named ", from_.string(), to_.string());
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_THAT(last_bg_run(), ElementsAre("--bg", "--resume", session, "--model", "x", "-n", "Named"));
}

// Claude Code records no "worktreePath" for a job resumed inside its worktree: the
// transcript's folder and git tell a worktree kept for the session from one the
// user made, which a session may leave.
TEST_F(RelocateTest, ASessionStaysInTheWorktreeClaudeCodeKeepsForIt) {
  const fs::path repo = make_repo("repo");
  const fs::path own = repo / ".claude" / "worktrees" / "wt";
  const fs::path mine = root_ / "mine";
  run_ok({"git", "worktree", "add", "-q", "-b", "wt", own.string()}, repo);
  run_ok({"git", "worktree", "add", "-q", "-b", "mine", mine.string()}, repo);
  for (const auto& [folder, refused] : {std::pair{own, true}, std::pair{mine, false}, std::pair{repo, false}}) {
    SCOPED_TRACE(folder.string());
    from_ = folder;
    const json job = closed_job({"-n", "x"});
    const std::string session = job["sessionId"];
    write_file(project(folder) / (session + ".jsonl"),
               json{{"type", "user"}, {"cwd", folder.string()}, {"sessionId", session}}.dump() + "\n");
    write_file(claude_dir_ / "jobs" / job["id"].get<std::string>() / "state.json",
               json{{"cwd", folder.string()}, {"respawnFlags", {"-n", "x"}}}.dump());
    write_file(project(folder) / "memory" / "m.md", "m");
    const std::size_t runs = claude_runs().size();

    const auto moved = agent_resume_elsewhere(app_, session, "", folder.string(), to_.string());
    if (refused) {
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error(), "It works in a worktree of its own (" + own.string() +
                                   "), which belongs to this session: moving it would remove the worktree. Nothing "
                                   "was changed. Merge or push that work and start a new session in the other "
                                   "folder, or use Resume in Korvane.");
      EXPECT_FALSE(fs::exists(project(to_) / "memory"));
      const auto argvs = claude_argvs();
      for (std::size_t i = runs; i < argvs.size(); ++i) EXPECT_EQ(argvs[i][0], "agents") << "only lists were asked for";
    } else {
      EXPECT_TRUE(moved) << moved.error();
    }
    cli_agents_cache().clear();
  }
}

TEST_F(RelocateTest, Refusals) {
  EXPECT_EQ(agent_resume_elsewhere(app_, "S", "", from_.string(), (root_ / "nowhere").string()),
            CommandResult(std::unexpected("The folder " + (root_ / "nowhere").string() + " does not exist.")));
  EXPECT_TRUE(claude_runs().empty());
  EXPECT_EQ(agent_resume_elsewhere(app_, "S", "", from_.string(), to_.string()),
            CommandResult(std::unexpected("This session has no conversation to continue yet.")));

  ProcessSpec bg = claude_command();
  bg.args = {"--bg"};
  ASSERT_TRUE(run_checked(std::move(bg)));
  cli_agents_cache().clear();
  const std::string running = list_cli_agents()->back()["sessionId"];
  write_file(project(from_) / "memory" / "m.md", "m");
  EXPECT_EQ(agent_resume_elsewhere(app_, running, "", from_.string(), to_.string()),
            CommandResult(std::unexpected("Close the session first.")));
  EXPECT_FALSE(fs::exists(project(to_)));

  use_host(base_env(), false, false, "/nonexistent");
  cli_agents_cache().clear();
  EXPECT_EQ(agent_resume_elsewhere(app_, "S", "", from_.string(), to_.string()),
            CommandResult(std::unexpected("could not ask claude which sessions are running")));
}

}  // namespace
}  // namespace korvane::testing
