#include "app/legacy_merge.h"

#include <gtest/gtest.h>

#include "app/folders.h"
#include "base/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_text;

class LegacyMerge : public ::testing::Test {
 protected:
  fs::path put(const fs::path& path, const std::string& text) const {
    fs::create_directories(path.parent_path());
    write_text(path, text);
    return path;
  }
  fs::path old_dir() const { return tmp_ / "tessel"; }
  fs::path new_dir() const { return tmp_ / "korvane"; }
  TempDir tmp_;
};

TEST_F(LegacyMerge, MovesFreeNamesAndLeavesTakenOnes) {
  put(old_dir() / "sessions" / "s1.json", "old record");
  put(old_dir() / "queue" / "s1.json", "old queue");
  put(new_dir() / "queue" / "s1.json", "new queue");

  merge_legacy_dir(old_dir(), new_dir());

  EXPECT_EQ(read_file(new_dir() / "sessions" / "s1.json"), "old record");
  EXPECT_EQ(read_file(new_dir() / "queue" / "s1.json"), "new queue");
  EXPECT_EQ(read_file(old_dir() / "queue" / "s1.json"), "old queue");
  EXPECT_FALSE(fs::exists(old_dir() / "sessions"));
}

TEST_F(LegacyMerge, MergesFoldersRecursivelyAndRemovesTheEmptiedOldFolder) {
  put(old_dir() / "artifacts" / "s1" / "a" / "manifest.json", "m");
  put(old_dir() / "settings.json", "{}");
  put(new_dir() / "artifacts" / "s2" / "b" / "manifest.json", "n");

  merge_legacy_dir(old_dir(), new_dir());

  EXPECT_EQ(read_file(new_dir() / "artifacts" / "s1" / "a" / "manifest.json"), "m");
  EXPECT_EQ(read_file(new_dir() / "artifacts" / "s2" / "b" / "manifest.json"), "n");
  EXPECT_EQ(read_file(new_dir() / "settings.json"), "{}");
  EXPECT_FALSE(fs::exists(old_dir()));
}

TEST_F(LegacyMerge, MissingOldFolderCreatesNothing) {
  merge_legacy_dir(old_dir(), new_dir() / "deep");
  EXPECT_FALSE(fs::exists(new_dir()));
}

TEST_F(LegacyMerge, FileNeverMergesWithFolder) {
  put(old_dir() / "queue", "a file");
  put(new_dir() / "queue" / "x.json", "x");
  put(old_dir() / "bin" / "tool", "t");
  put(new_dir() / "bin", "a file too");

  merge_legacy_dir(old_dir(), new_dir());

  EXPECT_EQ(read_file(old_dir() / "queue"), "a file");
  EXPECT_EQ(read_file(old_dir() / "bin" / "tool"), "t");
  EXPECT_EQ(read_file(new_dir() / "bin"), "a file too");
  EXPECT_TRUE(fs::exists(old_dir()));
}

TEST_F(LegacyMerge, NeverFollowsALinkOutOfTheOldTree) {
  // A link in the old tree pointing at a folder elsewhere, whose name is taken by
  // a folder in the new tree: following it would move the outside files.
  const auto outside = put(tmp_ / "outside" / "data" / "keep.txt", "outside");
  fs::create_directories(old_dir());
  fs::create_directory_symlink(tmp_ / "outside" / "data", old_dir() / "sessions");
  fs::create_directories(new_dir() / "sessions");
  // A second link whose name is free moves as a link.
  fs::create_directory_symlink(tmp_ / "outside" / "data", old_dir() / "linked");

  merge_legacy_dir(old_dir(), new_dir());

  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_TRUE(fs::is_empty(new_dir() / "sessions"));
  EXPECT_TRUE(fs::is_symlink(old_dir() / "sessions"));
  EXPECT_TRUE(fs::is_symlink(new_dir() / "linked"));
  EXPECT_EQ(fs::read_symlink(new_dir() / "linked"), tmp_ / "outside" / "data");
}

TEST_F(LegacyMerge, OldFolderThatIsALinkIsLeftAlone) {
  const auto outside = put(tmp_ / "outside" / "s.json", "outside");
  fs::create_directory_symlink(tmp_ / "outside", old_dir());
  merge_legacy_dir(old_dir(), new_dir());
  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_FALSE(fs::exists(new_dir()));
}

TEST_F(LegacyMerge, DanglingLinkInTheNewFolderIsNotReplaced) {
  put(old_dir() / "focus.json", "old");
  fs::create_directories(new_dir());
  fs::create_symlink(tmp_ / "nowhere", new_dir() / "focus.json");

  merge_legacy_dir(old_dir(), new_dir());

  EXPECT_EQ(read_file(old_dir() / "focus.json"), "old");
  EXPECT_TRUE(fs::is_symlink(new_dir() / "focus.json"));
}

TEST_F(LegacyMerge, StartupMergesUseTheClaudeFolderAndTheDataHome) {
  const auto claude = tmp_ / "cfg";
  const auto data = tmp_ / "data";
  put(claude / "tessel" / "focus.json", "f");
  put(data / "com.pennrow.tessel" / "windows.json", "w");
  put(tmp_ / "home" / ".claude" / "tessel" / "other.json", "o");

  merge_legacy_folders(EnvView::fixed(
      {{"CLAUDE_CONFIG_DIR", claude.string()}, {"HOME", (tmp_ / "home").string()}, {"XDG_DATA_HOME", data.string()}}));

  EXPECT_EQ(read_file(claude / "korvane" / "focus.json"), "f");
  EXPECT_EQ(read_file(data / "com.korvane.desktop" / "windows.json"), "w");
  EXPECT_TRUE(fs::exists(tmp_ / "home" / ".claude" / "tessel" / "other.json"));  // not the config folder

  // Preview screenshot runs have no data folder, but the merge still runs.
  put(data / "com.pennrow.tessel" / "grids.json", "g");
  merge_legacy_folders(EnvView::fixed({{"CLAUDE_CONFIG_DIR", claude.string()},
                                       {"XDG_DATA_HOME", data.string()},
                                       {"KORVANE_PREVIEW", ""},
                                       {"KORVANE_SHOT", "1"}}));
  EXPECT_EQ(read_file(data / "com.korvane.desktop" / "grids.json"), "g");
}

}  // namespace
}  // namespace korvane
