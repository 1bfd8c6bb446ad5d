#include "workspaces/archive.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_emitter.h"
#include "workspaces/scripts.h"
#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using namespace testing;  // the repository and folder fixtures of test_repo.h
namespace fs = std::filesystem;

class ArchiveWorktree : public ::testing::Test {
 protected:
  TestRepo repo;
  TempDir home;
  EnvView env = data_env(home.path());
  platform::FakeEmitter events;

  std::expected<std::string, std::string> archive(const fs::path& folder) {
    return archive_worktree(&events, folder.string(), env);
  }
  std::optional<std::string> ref(const std::string& name) {
    return run_git(repo.main, {"rev-parse", "--verify", "--quiet", kArchiveRefPrefix + name});
  }
};

TEST_F(ArchiveWorktree, KeepsUncommittedWorkInARestorableRef) {
  write_file(repo.worktree / "README", "changed\n");
  write_file(repo.worktree / "new/untracked.txt", "fresh\n");
  fs::create_directories(repo.worktree / "deep");
  auto result = archive(repo.worktree / "deep");  // any folder inside the worktree
  ASSERT_TRUE(result) << result.error();
  const std::string ref_name = "refs/korvane/archived/wt";
  EXPECT_EQ(*result, "Archived wt; its branch feature stays. Its uncommitted changes are kept in " + ref_name +
                         " (git stash apply " + ref_name + ").");
  EXPECT_FALSE(fs::exists(repo.worktree));
  EXPECT_TRUE(run_git(repo.main, {"rev-parse", "--verify", "--quiet", "refs/heads/feature"}));

  // A new worktree of the branch gets everything back.
  const fs::path again = repo.dir.path() / "again";
  testing::git(repo.main, "worktree add -q '" + again.string() + "' feature");
  testing::git(again, "stash apply " + ref_name);
  EXPECT_EQ(read_file(again / "README"), "changed\n");
  EXPECT_EQ(read_file(again / "new/untracked.txt"), "fresh\n");
}

TEST_F(ArchiveWorktree, KeepsIgnoredFilesButNotBuildOutput) {
  // Secrets and notes the user keeps out of git (alone and in ignored folders),
  // whole ignored build and dependency folders, and an ignored file too large
  // to keep.
  write_file(repo.main / ".git/info/exclude", ".env\nbuild/\n*.log\nsecrets/\nnotes/\nnode_modules/\n");
  write_file(repo.worktree / ".env", "TOKEN=secret\n");
  write_file(repo.worktree / "secrets/prod.env", "DB=prod\n");
  write_file(repo.worktree / "notes/plan.md", "# plan\n");
  write_file(repo.worktree / "notes/node_modules/dep.js", "x\n");
  write_file(repo.worktree / "node_modules/dep/index.js", "x\n");
  write_file(repo.worktree / "build/out.bin", "built\n");
  write_file(repo.worktree / "huge.log", std::string((4 << 20) + 1, 'x'));
  auto result = archive(repo.worktree);
  ASSERT_TRUE(result) << result.error();
  const std::string ref_name = "refs/korvane/archived/wt";
  EXPECT_EQ(*result, "Archived wt; its branch feature stays. Its uncommitted changes are kept in " + ref_name +
                         " (git stash apply " + ref_name +
                         "). Ignored files over 4 MiB went with the worktree: huge.log.");

  const fs::path again = repo.dir.path() / "again";
  testing::git(repo.main, "worktree add -q '" + again.string() + "' feature");
  testing::git(again, "stash apply " + ref_name);
  EXPECT_EQ(read_file(again / ".env"), "TOKEN=secret\n");
  EXPECT_EQ(read_file(again / "secrets/prod.env"), "DB=prod\n");
  EXPECT_EQ(read_file(again / "notes/plan.md"), "# plan\n");
  EXPECT_FALSE(fs::exists(again / "notes/node_modules"));
  EXPECT_FALSE(fs::exists(again / "node_modules"));
  EXPECT_FALSE(fs::exists(again / "build"));
  EXPECT_FALSE(fs::exists(again / "huge.log"));
}

TEST_F(ArchiveWorktree, CleanWorktreeMakesNoRefAndAnExistingRefIsNeverReplaced) {
  auto clean = archive(repo.worktree);
  ASSERT_TRUE(clean) << clean.error();
  EXPECT_EQ(*clean, "Archived wt; its branch feature stays.");
  EXPECT_FALSE(ref("wt"));

  // Two later worktrees folded "wt" each keep their own ref.
  std::vector<std::string> commits;
  for (const std::string parent : {"one", "two"}) {
    const fs::path folder = repo.dir.path() / parent / "wt";
    fs::create_directories(folder.parent_path());
    testing::git(repo.main, "worktree add -q --detach '" + folder.string() + "'");
    write_file(folder / "README", parent + "\n");
    auto result = archive(folder);
    ASSERT_TRUE(result) << result.error();
    EXPECT_NE(result->find("its branch HEAD stays."), std::string::npos) << *result;  // detached
    commits.push_back(*ref(parent == "one" ? "wt" : "wt-2"));
  }
  EXPECT_EQ(*run_git(repo.main, {"show", commits[0] + ":README"}), "one");
  EXPECT_EQ(*run_git(repo.main, {"show", commits[1] + ":README"}), "two");
}

TEST_F(ArchiveWorktree, RefusesWhatItMustNotRemove) {
  TempDir elsewhere;
  EXPECT_EQ(archive(elsewhere.path()).error(), "Not a git repository.");
  EXPECT_EQ(archive(repo.main).error(), "This is the repo's main checkout, not a worktree of its own.");

  // Another git holding the worktree's index: the work cannot be kept, so it stays.
  write_file(repo.worktree / "work.txt", "precious\n");
  const fs::path lock =
      fs::path(*run_git(repo.worktree, {"rev-parse", "--path-format=absolute", "--git-path", "index.lock"}));
  write_file(lock, "");
  auto result = archive(repo.worktree);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Could not keep the uncommitted changes, so the worktree was not removed: "))
      << result.error();
  EXPECT_EQ(read_file(repo.worktree / "work.txt"), "precious\n");
  EXPECT_FALSE(ref("wt"));
  fs::remove(lock);

  // A failing archive script ends it before anything changes.
  write_file(repo.main / "conductor.json", R"({"scripts":{"archive":"echo cleaning; exit 4"}})");
  result = archive(repo.worktree);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("The archive script failed (log: ")) << result.error();
  EXPECT_TRUE(fs::exists(repo.worktree / "work.txt"));
  EXPECT_EQ(events.named("korvane://script").back().payload["state"], "failed");

  // A locked worktree is not removed; its ref stays.
  write_file(repo.main / "conductor.json", R"({"scripts":{"archive":"echo cleaning"}})");
  testing::git(repo.main, "worktree lock '" + repo.worktree.string() + "'");
  result = archive(repo.worktree);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("locked"), std::string::npos) << result.error();
  EXPECT_TRUE(ref("wt"));
}

TEST(ArchiveRefComponent, AlwaysAValidRefName) {
  const std::pair<std::string, std::string> cases[] = {
      {"wt", "wt"},      {"my app", "my-app"}, {"a..b", "a.-b"},   {".hidden", "-hidden"},    {"x.lock", "x.lock-"},
      {"end.", "end-"},  {"a@{b", "a@-b"},     {"@", "workspace"}, {"q?*[~^:\\", "q-------"}, {"tab\there", "tab-here"},
      {"", "workspace"},
  };
  testing::use_fake_login_shell();
  TempDir dir;
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(archive_ref_component(in), out) << in;
    auto check = git_process(dir.path(), {"check-ref-format", kArchiveRefPrefix + archive_ref_component(in)});
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->success()) << in;
  }
}

}  // namespace
}  // namespace korvane
