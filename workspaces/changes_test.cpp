#include "workspaces/changes.h"

#include <gtest/gtest.h>

#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using namespace testing;  // the repository and folder fixtures of test_repo.h
namespace fs = std::filesystem;

const FileChange* find(const Changes& changes, const std::string& path) {
  for (const auto& f : changes.files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

TEST(ParseUnifiedDiff, ReadsCountsBinaryMarksAndCuts) {
  const std::string diff =
      "diff --git a/old.txt b/new.txt\n"
      "similarity index 80%\n"
      "rename from old.txt\n"
      "rename to new.txt\n"
      "--- a/old.txt\n"
      "+++ b/new.txt\n"
      "@@ -1,2 +1,2 @@\n"
      " keep\n"
      "-gone\n"
      "+came\r\n"
      "\n\n"
      "diff --git a/gone.txt b/gone.txt\n"
      "deleted file mode 100644\n"
      "--- a/gone.txt\n"
      "+++ /dev/null\n"
      "@@ -1 +0,0 @@\n"
      "-x\n"
      "diff --git a/img.png b/img.png\n"
      "new file mode 100644\n"
      "Binary files /dev/null and b/img.png differ\n";
  const auto files = parse_unified_diff(diff);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0],
            (FileChange{"", std::nullopt, "modified", 1, 1, false, "@@ -1,2 +1,2 @@\n keep\n-gone\n+came\r", false}));
  EXPECT_EQ(files[1], (FileChange{"", std::nullopt, "modified", 0, 1, false, "@@ -1 +0,0 @@\n-x", false}));
  EXPECT_EQ(files[2], (FileChange{"", std::nullopt, "modified", 0, 0, true, "", false}));

  // Hunk text over the limit is cut at a character start; counts cover it all.
  std::string body = "@@ -0,0 +1 @@\n+" + std::string(kFileHunkLimit - 16, 'a') + "\xC3\xA9\xC3\xA9\n+b\n";
  const auto cut = parse_unified_diff("diff --git a/f b/f\n" + body);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(cut[0].truncated);
  EXPECT_EQ(cut[0].hunks.size(), kFileHunkLimit - 1);  // the second 'é' would have been split
  EXPECT_EQ(cut[0].additions, 2u);
}

TEST(ParseRawChanges, TakesNamesAsTheyAreWhateverBytesTheyHold) {
  using namespace std::string_literals;
  const std::string raw =
      ":100644 100644 aaa bbb R080\0old.txt\0new.txt\0"s
      ":100644 000000 aaa 000 D\0gone.txt\0"s
      ":000000 100644 000 bbb A\0ta\tb \"q\"\n\xC3\xA9.txt\0"s
      ":100644 100644 aaa bbb M\0sp ace.txt\0"s;
  const auto files = parse_raw_changes(raw);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].path, "new.txt");
  EXPECT_EQ(files[0].from, "old.txt");
  EXPECT_EQ(files[0].status, "renamed");
  EXPECT_EQ(files[1].path, "gone.txt");
  EXPECT_EQ(files[1].status, "deleted");
  EXPECT_EQ(files[2].path, "ta\tb \"q\"\n\xC3\xA9.txt");
  EXPECT_EQ(files[2].status, "added");
  EXPECT_EQ(files[3].path, "sp ace.txt");
  EXPECT_EQ(files[3].status, "modified");
  // A cut-off listing keeps what was whole.
  EXPECT_EQ(parse_raw_changes(":100644 100644 aaa bbb M\0a\0:100644 100644 aaa bbb R100\0b\0"s).size(), 1u);
}

TEST(HunkBudget, EmptiesEveryFileFromTheOneThatCrossesIt) {
  std::vector<FileChange> files(4);
  files[0].hunks = std::string(1'500'000, 'a');
  files[1].hunks = std::string(600'000, 'b');
  files[2].hunks = std::string(10, 'c');
  EXPECT_TRUE(apply_hunk_budget(files));
  EXPECT_EQ(files[0].hunks.size(), 1'500'000u);
  EXPECT_FALSE(files[0].truncated);
  for (std::size_t i = 1; i < files.size(); ++i) {
    EXPECT_TRUE(files[i].hunks.empty()) << i;
    EXPECT_TRUE(files[i].truncated) << i;  // the empty last one too
  }
  std::vector<FileChange> exact(1);
  exact[0].hunks = std::string(kTotalHunkBudget, 'a');
  EXPECT_FALSE(apply_hunk_budget(exact));
}

TEST(CollectChanges, FeatureBranchWithRenameDeleteAndUncommittedWork) {
  TestRepo repo;
  write_file(repo.main / "doomed.txt", "bye\n");
  testing::git(repo.main, "add doomed.txt");
  testing::git(repo.main, "commit -q -m doomed");
  testing::git(repo.worktree, "merge -q --ff-only main");
  const std::string lines = "one\ntwo\nthree\nfour\nfive\nsix\n";
  write_file(repo.worktree / "notes.txt", lines);
  testing::git(repo.worktree, "add notes.txt");
  testing::git(repo.worktree, "commit -q -m notes");
  testing::git(repo.worktree, "mv notes.txt renamed.txt");
  testing::git(repo.worktree, "rm -q doomed.txt");
  testing::git(repo.worktree, "commit -q -m moves");
  write_file(repo.worktree / "renamed.txt", lines + "seven\n");  // uncommitted edit
  write_file(repo.worktree / "fresh.txt", "new\n");              // untracked

  auto changes = collect_changes(repo.worktree / ".");
  ASSERT_TRUE(changes) << changes.error();
  EXPECT_EQ(changes->root, fs::canonical(repo.worktree).string());
  EXPECT_EQ(changes->branch, "feature");
  EXPECT_EQ(changes->default_branch, "main");
  EXPECT_EQ(changes->base, "main");
  EXPECT_EQ(changes->commits, 2u);
  ASSERT_EQ(changes->files.size(), 3u);
  // The branch left main before notes.txt existed: against the merge base it is new.
  const FileChange* renamed = find(*changes, "renamed.txt");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->status, "added");
  EXPECT_EQ(renamed->additions, 7u);
  EXPECT_EQ(find(*changes, "doomed.txt")->status, "deleted");
  EXPECT_EQ(changes->files.back().path, "fresh.txt");
  EXPECT_EQ(changes->files.back().hunks, "@@ -0,0 +1 @@\n+new");

  // Uncommitted rename of a tracked file, seen from the main checkout on main.
  write_file(repo.main / "story.txt", lines);
  testing::git(repo.main, "add story.txt");
  testing::git(repo.main, "commit -q -m story");
  testing::git(repo.main, "mv story.txt tale.txt");
  write_file(repo.main / "tale.txt", lines + "end\n");
  changes = collect_changes(repo.main);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->base, "HEAD");
  EXPECT_EQ(changes->commits, 0u);
  ASSERT_EQ(changes->files.size(), 1u);
  EXPECT_EQ(changes->files[0].status, "renamed");
  EXPECT_EQ(changes->files[0].from, "story.txt");
  EXPECT_EQ(changes->files[0].path, "tale.txt");
  EXPECT_EQ(changes->files[0].additions, 1u);

  // A committed file whose name git would quote in a diff header: the name is
  // read as it is, and its counts are its own.
  const std::string odd = "ta\tb \"q\"\xC3\xA9.txt";
  testing::git(repo.main, "mv tale.txt story.txt");
  write_file(repo.main / "story.txt", lines);
  write_file(repo.main / odd, "a\n");
  testing::git(repo.main, "add -A");
  testing::git(repo.main, "commit -q -m odd");
  write_file(repo.main / odd, "a\nb\nc\n");
  changes = collect_changes(repo.main);
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->files.size(), 1u);
  EXPECT_EQ(changes->files[0].path, odd);
  EXPECT_EQ(changes->files[0].status, "modified");
  EXPECT_EQ(changes->files[0].additions, 2u);

  // Detached HEAD: no branch, measured against HEAD, default branch still found.
  testing::git(repo.worktree, "checkout -q --detach");
  changes = collect_changes(repo.worktree);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->branch, std::nullopt);
  EXPECT_EQ(changes->base, "HEAD");
  EXPECT_EQ(changes->default_branch, "main");

  TempDir elsewhere;
  EXPECT_EQ(agent_changes(elsewhere.path().string()).error(), "This folder is not in a git repository.");
  const std::string gone = (elsewhere.path() / "gone").string();
  EXPECT_EQ(agent_changes(gone).error(), "The folder " + gone + " no longer exists.");
}

TEST(CollectChanges, LargeAndManyUntrackedFilesAndTheTotalBudget) {
  TestRepo repo;
  write_file(repo.main / "exact.txt", std::string(kUntrackedSizeLimit - 1, 'x') + "\n");
  write_file(repo.main / "huge.txt", std::string(kUntrackedSizeLimit, 'x') + "\n");
  write_file(repo.main / "blob.bin", std::string("\0\1\2\3", 4));
  auto changes = collect_changes(repo.main);
  ASSERT_TRUE(changes);
  const FileChange* exact = find(*changes, "exact.txt");
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact->additions, 1u);
  EXPECT_FALSE(exact->hunks.empty());
  EXPECT_TRUE(exact->truncated);  // its hunk text is just over the per-file limit
  EXPECT_EQ(*find(*changes, "huge.txt"), (FileChange{.path = "huge.txt", .status = "added", .truncated = true}));
  const FileChange* blob = find(*changes, "blob.bin");
  EXPECT_TRUE(blob->binary);
  EXPECT_TRUE(blob->hunks.empty());
  EXPECT_EQ(blob->status, "added");
  EXPECT_FALSE(changes->truncated);

  // Eight files of about 280 kB of hunk text each: the eighth crosses 2,000,000 bytes.
  TestRepo big;
  const std::string line = std::string(99, 'y') + "\n";
  std::string content;
  for (int i = 0; i < 2800; ++i) content += line;
  for (int i = 0; i < 9; ++i) write_file(big.main / ("big" + std::to_string(i) + ".txt"), content);
  for (int i = 0; i < 60; ++i) write_file(big.main / ("small/s" + std::to_string(100 + i)), "s\n");
  changes = collect_changes(big.main);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->files.size(), 60u);  // 69 untracked, only the first 60 reported
  EXPECT_TRUE(changes->truncated);
  for (int i = 0; i < 9; ++i) {
    const FileChange& f = changes->files[i];
    EXPECT_EQ(f.path, "big" + std::to_string(i) + ".txt");
    EXPECT_EQ(f.additions, 2800u);
    EXPECT_EQ(f.hunks.empty(), i >= 7) << i;
    EXPECT_EQ(f.truncated, i >= 7) << i;
  }
  EXPECT_TRUE(changes->files.back().truncated);  // every later file loses its hunks too

  // The JSON keeps the members in their order.
  const std::string text = changes_to_json(*changes).dump();
  EXPECT_TRUE(text.starts_with(R"({"root":")")) << text.substr(0, 40);
  EXPECT_NE(
      text.find(
          R"("base":"HEAD","defaultBranch":"main","commits":0,"files":[{"path":"big0.txt","from":null,"status":"added","additions":2800,"deletions":0,"binary":false,"hunks":"@@)"),
      std::string::npos);
}

}  // namespace
}  // namespace korvane
