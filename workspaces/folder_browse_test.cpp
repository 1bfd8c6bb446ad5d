#include "workspaces/folder_browse.h"

#include <gtest/gtest.h>

#include "base/test_support.h"

namespace korvane {
namespace {

using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

TEST(FolderList, ListsVisibleSubFoldersAndWalksUpToHomeOnly) {
  TempDir home;
  fs::create_directories(home / "code/beta");
  fs::create_directories(home / "code/alpha");
  fs::create_directories(home / "code/.hidden");
  write_file(home / "code/notes.txt", "x");
  const EnvView env = EnvView::fixed({{"HOME", home.path().string()}});

  auto code = folder_list((home / "code").string(), env);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ((*code)["folders"], ordered_json::array({"alpha", "beta"}));
  EXPECT_EQ((*code)["parent"], fs::canonical(home.path()).string());

  auto top = folder_list("", env);
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ((*top)["path"], fs::canonical(home.path()).string());
  EXPECT_TRUE((*top)["parent"].is_null());
}

TEST(FolderList, RefusesWhatIsOutOfReach) {
  TempDir home, outside;
  fs::create_directories(home / "proj");
  write_file(home / "file", "x");
  fs::create_symlink(outside.path(), home / "escape");
  const EnvView env = EnvView::fixed({{"HOME", home.path().string()}});
  const std::pair<std::string, std::string> cases[] = {
      {outside.path().string(), "is outside your home folder."},
      {(home / "escape").string(), "is outside your home folder."},
      {(home / "proj/../..").string(), "is outside your home folder."},
      {"proj", "Type a full path"},
      {(home / "file").string(), "is not a folder."},
      {(home / "gone").string(), "no longer exists."},
  };
  for (const auto& [path, error] : cases) {
    auto r = folder_list(path, env);
    ASSERT_FALSE(r) << path;
    EXPECT_NE(r.error().find(error), std::string::npos) << path << ": " << r.error();
  }
}

TEST(LogText, ReadsOnlyKorvaneLogsAndKeepsTheEnd) {
  TempDir data, other;
  write_file(data / "scripts/app-setup.log", "first line\nsecond line\nthird line\n");
  write_file(data / "state.json", "{}");
  write_file(other / "secret.log", "no");
  fs::create_symlink(other / "secret.log", data / "link.log");
  const std::vector<fs::path> roots = {data.path()};

  auto whole = log_text((data / "scripts/app-setup.log").string(), roots);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, "first line\nsecond line\nthird line\n");
  auto tail = log_text((data / "scripts/app-setup.log").string(), roots, 15);
  ASSERT_TRUE(tail);
  EXPECT_EQ(*tail, "third line\n");

  for (const auto& p : {other / "secret.log", data / "link.log", data / "state.json"}) {
    auto r = log_text(p.string(), roots);
    ASSERT_FALSE(r) << p;
    EXPECT_NE(r.error().find("is not one of Korvane's logs"), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace korvane
