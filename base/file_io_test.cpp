#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/json.h"
#include "base/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// A FIFO or a device must neither block nor read without end; a missing file is
// an error, never empty text.
TEST(FileIo, SharedReaderTakesOnlyRegularFilesWithinTheirCap) {
  TempDir dir;
  write_file(dir / "ok.json", "{\"a\":1}");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.json");
  write_file(dir / "big.json", std::string(100, ' '));
  struct Case {
    const char* name;
    std::string error;  // empty: read
  } cases[] = {
      {"ok.json", ""},
      {"fifo.json", kNotRegularFile},
      {"zero.json", kNotRegularFile},
      {"missing.json", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto text = read_regular_file(dir / c.name);
    EXPECT_EQ(text ? "" : text.error(), c.error) << c.name;
    EXPECT_EQ(read_json_file(dir / c.name).has_value(), c.error.empty()) << c.name;
  }
  EXPECT_EQ(read_regular_file(dir / "big.json", 99).error(), "file larger than 99 bytes");
  EXPECT_EQ(read_regular_file(dir / "big.json", 100)->size(), 100u);
  EXPECT_FALSE(open_regular(dir / "zero.json", /*follow_links=*/false));
}

TEST(FileIo, RemoveTreeWithinRefusesEveryLinkOnTheWay) {
  TempDir dir;
  const fs::path root = dir / "artifacts";
  const fs::path outside = dir / "outside";
  write_file(outside / "important" / "keep.txt", "x");
  write_file(root / "s1" / "a1" / "sub" / "v1.md", "x");
  fs::create_symlink(outside / "important" / "keep.txt", root / "s1" / "a1" / "link-inside");
  fs::create_directories(root / "s2");
  fs::create_symlink(outside, root / "evil");
  fs::create_symlink(outside / "important", root / "s2" / "important");

  EXPECT_EQ(remove_tree_within(root, {"evil", "important"}).error(), "Not a directory (os error 20)");
  EXPECT_FALSE(remove_tree_within(root, {"s1", ".."}));
  EXPECT_EQ(remove_tree_within(root, {"s1", "nothing"}).error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(outside / "important" / "keep.txt"));
  ASSERT_TRUE(remove_tree_within(root, {"s2", "important"}));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "s2" / "important")));
  EXPECT_TRUE(fs::exists(outside / "important" / "keep.txt"));

  ASSERT_TRUE(remove_tree_within(root, {"s1", "a1"}));
  EXPECT_FALSE(fs::exists(root / "s1" / "a1"));
  EXPECT_TRUE(fs::exists(root / "s1"));
  EXPECT_TRUE(fs::exists(outside / "important" / "keep.txt"));
}

// Out of descriptors, readers say so rather than answer as if nothing were there.
TEST(FileIo, AFailedOpenIsAnErrorNeverEmptySuccess) {
  TempDir dir;
  write_file(dir / "a.json", "{}");
  EXPECT_TRUE(check_folder_readable(dir.path()));
  EXPECT_TRUE(check_folder_readable(dir / "missing"));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 3;  // every descriptor above the standard streams is taken
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const auto folder = check_folder_readable(dir.path());
  const auto file = read_regular_file(dir / "a.json");
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(folder ? "" : folder.error(), "Too many open files (os error 24)");
  EXPECT_EQ(file ? "" : file.error(), "Too many open files (os error 24)");
}

TEST(FileIo, ReadFileTailTakesTheLastBytesOfARegularFileOnly) {
  TempDir dir;
  write_file(dir / "t.jsonl", "first\nsecond\n\xff");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_file_tail(dir / "t.jsonl", 8), "second\n\uFFFD");
  EXPECT_EQ(read_file_tail(dir / "t.jsonl", 1000), "first\nsecond\n\uFFFD");
  EXPECT_EQ(read_file_tail(dir / "fifo", 10), std::nullopt);
  EXPECT_EQ(read_file_tail(dir / "missing", 10), std::nullopt);
  EXPECT_EQ(read_file_tail(dir.path(), 10), std::nullopt);
}

}  // namespace
}  // namespace korvane
