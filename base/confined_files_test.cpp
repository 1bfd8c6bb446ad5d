#include "base/confined_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;

TEST(ConfinedFolder, OpensOnlyPlainSingleLinkFilesInside) {
  char tmpl[] = "/tmp/korvane-art-XXXXXX";
  const fs::path top = mkdtemp(tmpl);
  const fs::path root = top / "artifacts";
  fs::create_directories(root / "s/a");
  std::ofstream(root / "s/a/note.txt") << "note";
  std::ofstream(top / "secret.txt") << "secret";
  std::ofstream(root / "s/a/twice.txt") << "twice";
  fs::create_hard_link(root / "s/a/twice.txt", root / "s/a/twice-again.txt");
  fs::create_hard_link(top / "secret.txt", root / "s/a/hard.txt");
  fs::create_symlink(top / "secret.txt", root / "s/a/soft.txt");
  fs::create_directory_symlink(top, root / "s/up");
  ASSERT_EQ(::mkfifo((root / "s/a/pipe").c_str(), 0600), 0);
  fs::create_directory_symlink(top, top / "linked");

  auto folder = ConfinedFolder::open(root);
  ASSERT_TRUE(folder) << folder.error();
  auto ok = folder->open_file((root / "s/a/note.txt").string());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size, 4u);
  EXPECT_EQ(ok->name, "note.txt");
  char buf[8] = {};
  EXPECT_EQ(::read(ok->fd.get(), buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "note");

  struct Case {
    std::string path, error;
  } cases[] = {
      {(root / "s/a/pipe").string(), "forbidden"},  // opening never waits for a writer
      {(root / "s/a/hard.txt").string(), "forbidden"},
      {(root / "s/a/twice.txt").string(), "forbidden"},
      {(root / "s/a/soft.txt").string(), "forbidden"},
      {(root / "s/up/secret.txt").string(), "forbidden"},
      {(root / "s/a/../../../secret.txt").string(), "forbidden"},
      {(root / "s/a").string(), "forbidden"},
      {root.string(), "forbidden"},
      {(top / "secret.txt").string(), "forbidden"},
      {(root / "s/a/missing.txt").string(), "not found"},
  };
  for (const auto& c : cases) {
    auto r = folder->open_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  // The same walk from names, one per level.
  auto named = folder->open_file(std::vector<std::string>{"s", "a", "note.txt"});
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->size, 4u);
  for (const std::vector<std::string>& names : std::vector<std::vector<std::string>>{{"s", "up", "secret.txt"},
                                                                                     {"s", "a", "hard.txt"},
                                                                                     {"s", "..", "..", "secret.txt"},
                                                                                     {"s/a", "note.txt"},
                                                                                     {}}) {
    EXPECT_FALSE(folder->open_file(names)) << names.size();
  }
  EXPECT_FALSE(ConfinedFolder::open(top / "linked"));
  fs::remove_all(top);
}

}  // namespace
}  // namespace korvane
