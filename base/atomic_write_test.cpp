#include "base/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/test_support.h"

namespace korvane {
namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_text;

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporary) {
  TempDir dir;
  const auto target = dir / "state.json";
  write_text(target, "old");
  ASSERT_TRUE(write_file_atomic(target, "new"));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "state.json.tmp"));

  ASSERT_TRUE(write_file_atomic(target, "newer", dir / ".state.json.tmp"));
  EXPECT_EQ(read_file(target), "newer");
  EXPECT_FALSE(std::filesystem::exists(dir / ".state.json.tmp"));
}

TEST(AtomicWrite, FailureLeavesTargetUntouched) {
  TempDir dir;
  const auto target = dir / "state.json";
  write_text(target, "precious");

  // The temporary file cannot be created.
  const auto no_temp = write_file_atomic(target, "x", dir / "missing" / "state.json.tmp");
  ASSERT_FALSE(no_temp);
  EXPECT_EQ(no_temp.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(target), "precious");

  // The rename fails (the target is a non-empty folder): the temporary file goes.
  const auto folder = dir / "folder";
  std::filesystem::create_directories(folder / "inside");
  const auto no_rename = write_file_atomic(folder, "x", dir / "folder.tmp");
  ASSERT_FALSE(no_rename);
  EXPECT_NE(no_rename.error().find("(os error "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "folder.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
}

TEST(AtomicWrite, ExplicitModeAppliesOverAStaleTemporary) {
  TempDir dir;
  const auto target = dir / "secret";
  const auto temp = dir / "secret.tmp";
  write_text(temp, "stale");
  ASSERT_EQ(chmod(temp.c_str(), 0644), 0);
  ASSERT_TRUE(write_file_atomic(target, "s3cret", temp, 0600u));
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(target), "s3cret");
}

TEST(AtomicWrite, FilesAndFoldersAreTheUsersAlone) {
  // What the program writes can hold prompts: no other user reads it, whatever
  // the umask and whatever a stale temporary or an older folder allowed.
  TempDir dir;
  auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const mode_t old_mask = ::umask(0);
  write_text(dir / "state.json.tmp", "stale");
  ASSERT_EQ(chmod((dir / "state.json.tmp").c_str(), 0666), 0);
  ASSERT_TRUE(write_file_atomic(dir / "state.json", "{}"));
  EXPECT_EQ(mode_of(dir / "state.json"), 0600u);
  // An executable the user runs keeps its explicit mode.
  ASSERT_TRUE(write_file_atomic(dir / "hook", "#!/bin/sh\n", dir / "hook.tmp", 0755u));
  EXPECT_EQ(mode_of(dir / "hook"), 0755u);

  ASSERT_TRUE(make_private_folder(dir / "data/app"));
  EXPECT_EQ(mode_of(dir / "data/app"), 0700u);
  EXPECT_EQ(mode_of(dir / "data"), 0700u);  // made on the way: private as well
  std::filesystem::create_directory(dir / "wide");
  ASSERT_EQ(chmod((dir / "wide").c_str(), 0755), 0);
  ASSERT_TRUE(make_private_folder(dir / "wide"));
  EXPECT_EQ(mode_of(dir / "wide"), 0700u);
  ::umask(old_mask);
  write_text(dir / "file", "");
  EXPECT_FALSE(make_private_folder(dir / "file"));
}

TEST(AtomicWrite, LinkAtTheTemporaryNameIsNotFollowed) {
  TempDir dir;
  write_text(dir / "elsewhere", "keep");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "t.tmp");
  EXPECT_FALSE(write_file_atomic(dir / "t", "x", dir / "t.tmp"));
  EXPECT_EQ(read_file(dir / "elsewhere"), "keep");
}

TEST(AtomicWrite, PathMutexIsOnePerPath) {
  TempDir dir;
  EXPECT_EQ(&path_mutex(dir / "a.json"), &path_mutex(dir / "sub" / ".." / "a.json"));
  EXPECT_NE(&path_mutex(dir / "a.json"), &path_mutex(dir / "b.json"));
  const auto relative = std::filesystem::relative(dir / "a.json");
  EXPECT_EQ(&path_mutex(dir / "a.json"), &path_mutex(relative));
}

// A writer that checks between the write and the rename: dropped, its file goes
// and the target stays; committed, it replaces the target.
TEST(AtomicWrite, AStagedFileReplacesTheTargetOnlyWhenCommitted) {
  TempDir dir;
  const auto target = dir / "frames.json";
  const auto temp = dir / "frames.json.tmp";
  write_text(target, "old");
  {
    auto staged = StagedFile::write(target, "dropped", temp, {.sync = false});
    ASSERT_TRUE(staged);
    EXPECT_EQ(read_file(temp), "dropped");
  }
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(read_file(target), "old");

  auto staged = StagedFile::write(target, "new", temp, {.mode = 0600});
  ASSERT_TRUE(staged);
  ASSERT_TRUE(staged->commit());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(std::filesystem::exists(temp));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace korvane
