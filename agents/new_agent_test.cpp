#include "agents/new_agent.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>

#include "agents/test_support.h"
#include "agents/worktrees.h"
#include "platform/linux/inotify_watcher.h"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class NewAgentTest : public AgentsTest {
 protected:
  void SetUp() override {
    AgentsTest::SetUp();
    // Shared with the setup threads, which may outlive the test.
    set_setup_new_worktree([setups = setups_](App&, const fs::path& folder) {
      std::lock_guard lock(setups->mutex);
      setups->folders.push_back(folder);
      setups->cv.notify_all();
    });
  }
  // The folder the setup hook was started for, waiting a little for its thread.
  std::optional<fs::path> setup_started() {
    std::unique_lock lock(setups_->mutex);
    setups_->cv.wait_for(lock, std::chrono::seconds(2), [&] { return !setups_->folders.empty(); });
    if (setups_->folders.empty()) return std::nullopt;
    return setups_->folders.front();
  }
  void write_gh(const json& data) { write_file(claude_dir_ / ".fake" / "gh.json", data.dump()); }
  json last_claude_run() { return claude_runs().back(); }

  struct Setups {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<fs::path> folders;
  };
  std::shared_ptr<Setups> setups_ = std::make_shared<Setups>();
};

TEST(RefNumber, Table) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"123", "123"},
      {" #123 ", "123"},
      {"https://github.com/o/r/pull/123", "123"},
      {"https://github.com/o/r/issues/123/", "123"},
      {"https://github.com/o/r/pull/123/files", std::nullopt},
      {"#", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(ref_number(text), number) << text;
}

TEST_F(NewAgentTest, ArgumentListsOfPlainAgents) {
  const auto id = new_agent(app_, root_.string(), "  Alpha  ", "  do it  ", "My Tree!", std::nullopt);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id->get<std::string>().size(), 8u);
  json run = last_claude_run();
  EXPECT_THAT(run["argv"], ElementsAre("--bg", "-n", "Alpha", "-w", "my-tree", "--", "do it"));
  EXPECT_EQ(run["cwd"], root_.string());

  ASSERT_TRUE(new_agent(app_, root_.string(), "", "   ", "!!!", std::nullopt));
  EXPECT_THAT(last_claude_run()["argv"], ElementsAre("--bg"));
  // Outside git no worktree folder is found, so no setup starts.
  EXPECT_FALSE(setup_started());

  write_scenario({{"commands", {{"--bg", {{"stderr", "Error: workspace not trusted\n"}, {"exit", 1}}}}}});
  EXPECT_EQ(new_agent(app_, root_.string(), "", std::nullopt, std::nullopt, std::nullopt),
            CommandResult(std::unexpected("Error: workspace not trusted")));
  write_scenario({{"commands", {{"--bg", {{"stdout", "started\n"}}}}}});
  EXPECT_EQ(new_agent(app_, root_.string(), "", std::nullopt, std::nullopt, std::nullopt), CommandResult(""));
}

TEST_F(NewAgentTest, AWorktreeClaudeMadeGetsItsSetup) {
  const auto repo = make_repo("repo");
  ASSERT_TRUE(new_agent(app_, repo.string(), "x", std::nullopt, "Fix Bug", std::nullopt));
  EXPECT_EQ(setup_started(), repo / ".claude" / "worktrees" / "fix-bug");
}

TEST_F(NewAgentTest, AWorktreeClaudeMakesAfterItReturnedGetsItsSetupToo) {
  // Claude Code makes the folder some moments after `claude --bg -w` returned.
  app_.platform.watcher = &platform::shared_inotify_watcher();
  write_scenario({{"bg", {{"worktree_delay", 0.4}}}});
  const auto repo = make_repo("repo");
  ASSERT_TRUE(new_agent(app_, repo.string(), "x", std::nullopt, "Later", std::nullopt));
  EXPECT_EQ(setup_started(), repo / ".claude" / "worktrees" / "later");
}

TEST_F(NewAgentTest, StartingFromALocalBranch) {
  const auto repo = make_repo("repo");
  run_ok({"git", "branch", "feature/x"}, repo);
  const auto id =
      new_agent(app_, repo.string(), "", "go", std::nullopt, StartFrom{StartFrom::Kind::branch, " feature/x "});
  ASSERT_TRUE(id) << id.error();
  const fs::path folder = repo / ".claude" / "worktrees" / "feature-x";
  EXPECT_EQ(trim(run_ok({"git", "rev-parse", "--abbrev-ref", "HEAD"}, folder)), "feature/x");
  const json run = last_claude_run();
  EXPECT_THAT(run["argv"], ElementsAre("--bg", "-n", "feature/x", "--", "go"));
  EXPECT_EQ(run["cwd"], folder.string());
  EXPECT_EQ(setup_started(), folder);
}

TEST_F(NewAgentTest, StartingFromABranchOnOrigin) {
  const auto upstream = make_repo("upstream");
  run_ok({"git", "branch", "remote-only"}, upstream);
  run_ok({"git", "clone", "-q", "--bare", upstream.string(), (root_ / "origin.git").string()});
  run_ok({"git", "clone", "-q", (root_ / "origin.git").string(), (root_ / "work").string()});
  const fs::path work = root_ / "work";

  const auto id = new_agent(app_, work.string(), "", std::nullopt, std::nullopt,
                            StartFrom{StartFrom::Kind::branch, "origin/origin/remote-only"});
  ASSERT_TRUE(id) << id.error();
  const fs::path folder = work / ".claude" / "worktrees" / "remote-only";
  EXPECT_EQ(trim(run_ok({"git", "rev-parse", "--abbrev-ref", "@{upstream}"}, folder)), "origin/remote-only");

  EXPECT_EQ(start_from_worktree(work, {StartFrom::Kind::branch, "origin/"}),
            (std::expected<StartPoint, std::string>(std::unexpected("Which branch?"))));
  const auto missing = start_from_worktree(work, {StartFrom::Kind::branch, "nope"});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), ::testing::StartsWith("No branch nope here or on origin: "));
  // A branch name never reaches git as an option.
  const fs::path marker = root_ / "pwned";
  const auto option = start_from_worktree(work, {StartFrom::Kind::branch, "--upload-pack=touch " + marker.string()});
  EXPECT_FALSE(option);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(start_from_worktree(work, {StartFrom::Kind::branch, "ü"}),
            (std::expected<StartPoint, std::string>(std::unexpected(kEmptyWorktreeName))));
  // A branch name that is a refspec or an option never reaches git: the local
  // branch `keep` stays where it was.
  run_ok({"git", "branch", "keep"}, work);
  const std::string keep = run_ok({"git", "rev-parse", "keep"}, work);
  for (const std::string bad : {"+remote-only:refs/heads/keep", "remote-only:refs/heads/keep", "+keep", "-x", "a..b",
                                "@{-1}", "x.lock", "a b"}) {
    EXPECT_EQ(start_from_worktree(work, {StartFrom::Kind::branch, bad}),
              (std::expected<StartPoint, std::string>(std::unexpected("Not a branch name: " + bad))))
        << bad;
  }
  EXPECT_EQ(run_ok({"git", "rev-parse", "keep"}, work), keep);
  EXPECT_EQ(origin_fetch_refspec("a/b"), "refs/heads/a/b:refs/remotes/origin/a/b");
  EXPECT_EQ(
      start_from_worktree(root_, {StartFrom::Kind::branch, "main"}),
      (std::expected<StartPoint, std::string>(std::unexpected("Start from needs a folder in a git repository."))));
}

TEST_F(NewAgentTest, StartingFromAPullRequest) {
  const auto repo = make_repo("repo");
  write_gh({{"pr", {{"7", {{"title", "Fix the \"thing\""}, {"branch", "fix-thing"}}}}}});
  fs::create_directories(repo / ".claude" / "worktrees" / "pr-7");
  fs::create_directories(repo / ".claude" / "worktrees" / "pr-7-2");

  const auto id = new_agent(app_, repo.string(), "", "then test", std::nullopt,
                            StartFrom{StartFrom::Kind::pr, "https://github.com/o/r/pull/7"});
  ASSERT_TRUE(id) << id.error();
  const fs::path folder = repo / ".claude" / "worktrees" / "pr-7-3";
  EXPECT_EQ(trim(run_ok({"git", "rev-parse", "--abbrev-ref", "HEAD"}, folder)), "fix-thing");
  const json run = last_claude_run();
  EXPECT_THAT(run["argv"], ElementsAre("--bg", "-n", "pr-7", "--",
                                       "You are on the branch of pull request #7, \"Fix the \"thing\"\". Read it with "
                                       "`gh pr view 7 --comments` before you start.\n\nthen test"));
  EXPECT_EQ(run["cwd"], folder.string());
}

TEST_F(NewAgentTest, AFailedPullRequestCheckoutLeavesNoWorktree) {
  const auto repo = make_repo("repo");
  write_gh({{"pr", {{"7", {{"title", "T"}, {"checkout_error", "could not checkout"}}}}}});
  EXPECT_EQ(new_agent(app_, repo.string(), "", std::nullopt, std::nullopt, StartFrom{StartFrom::Kind::pr, "7"}),
            CommandResult(std::unexpected("Pull request #7: could not checkout")));
  EXPECT_FALSE(fs::exists(repo / ".claude" / "worktrees" / "pr-7"));
  EXPECT_TRUE(claude_runs().empty());
  EXPECT_EQ(new_agent(app_, repo.string(), "", std::nullopt, std::nullopt, StartFrom{StartFrom::Kind::pr, "8"}),
            CommandResult(
                std::unexpected("Pull request #8: GraphQL: Could not resolve to a PullRequest with the number of 8. "
                                "(repository.pullRequest)")));
  EXPECT_EQ(new_agent(app_, repo.string(), "", std::nullopt, std::nullopt, StartFrom{StartFrom::Kind::pr, "x"}),
            CommandResult(std::unexpected("A pull request number or link, like 123 or …/pull/123.")));
}

TEST_F(NewAgentTest, StartingFromAnIssue) {
  const auto repo = make_repo("repo");
  const std::string body = std::string(5999, 'b') + "é" + std::string(4000, 'c');
  write_gh({{"issue",
             {{"42",
               {{"title", "Crash on start: null pointer in the loader module"},
                {"body", body},
                {"url", "https://github.com/o/r/issues/42"}}}}}});
  ASSERT_TRUE(new_agent(app_, repo.string(), "", "  ", "ignored", StartFrom{StartFrom::Kind::issue, "#42"}));
  const json run = last_claude_run();
  const std::string text =
      "Work on issue #42: Crash on start: null pointer in the loader module\n"
      "https://github.com/o/r/issues/42\n\n" +
      std::string(5999, 'b') + "é";
  EXPECT_THAT(run["argv"],
              ElementsAre("--bg", "-n", "issue-42", "-w", "issue-42-crash-on-start-null-pointer-in", "--", text));
  EXPECT_EQ(run["cwd"], repo.string());

  write_gh({{"issue", {{"9", {{"raw", "not json"}}}}}});
  const auto bad =
      new_agent(app_, repo.string(), "", std::nullopt, std::nullopt, StartFrom{StartFrom::Kind::issue, "9"});
  EXPECT_FALSE(bad);
  EXPECT_EQ(new_agent(app_, repo.string(), "", std::nullopt, std::nullopt, StartFrom{StartFrom::Kind::issue, "x/y"}),
            CommandResult(std::unexpected("An issue number or link, like 42 or …/issues/42.")));
}

TEST_F(NewAgentTest, WorktreePathsSkipTakenNames) {
  fs::create_directories(root_ / ".claude" / "worktrees" / "a");
  fs::create_directories(root_ / ".claude" / "worktrees" / "a-2");
  EXPECT_EQ(worktree_path(root_, "a"), root_ / ".claude" / "worktrees" / "a-3");
  EXPECT_EQ(worktree_path(root_, "b"), root_ / ".claude" / "worktrees" / "b");
}

TEST_F(NewAgentTest, RepoRootsOfAWorktree) {
  const auto repo = make_repo("repo");
  const auto own = repo_roots(repo);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->top, repo);
  EXPECT_EQ(own->main, repo);
  run_ok({"git", "worktree", "add", "-q", (root_ / "wt").string()}, repo);
  const auto linked = repo_roots(root_ / "wt");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->top, root_ / "wt");
  EXPECT_EQ(linked->main, repo);
  EXPECT_FALSE(repo_roots(root_));
}

}  // namespace
}  // namespace korvane::testing
