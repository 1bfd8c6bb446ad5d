#include "config/artifact_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;

class ArtifactScope : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-artifacts-XXXXXX";
    top = mkdtemp(tmpl);
    root = top / "korvane" / "artifacts";
    fs::create_directories(root / "s1" / "a1");
    std::ofstream(root / "s1" / "a1" / "report.md") << "# hi";
    std::ofstream(top / "secret.txt") << "secret";
    fs::create_symlink(top / "secret.txt", root / "s1" / "a1" / "escape.txt");
    fs::create_symlink(root / "s1" / "a1" / "report.md", root / "s1" / "a1" / "alias.md");
  }
  void TearDown() override { fs::remove_all(top); }
  fs::path top, root;
};

TEST_F(ArtifactScope, ServesOnlyRegularFilesInsideTheFolder) {
  auto ok = resolve_artifact(root, (root / "s1/a1/report.md").string());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, fs::canonical(root / "s1/a1/report.md"));
  EXPECT_TRUE(resolve_artifact(root, (root / "s1/a1/alias.md").string()));

  struct Case {
    std::string path, error;
  } refused[] = {
      {(root / "s1/a1/escape.txt").string(), "forbidden"},
      {(root / "s1/a1/../../../../secret.txt").string(), "forbidden"},
      {(top / "secret.txt").string(), "forbidden"},
      {(root / "s1/a1").string(), "not found"},
      {root.string(), "forbidden"},
      {(root / "s1/a1/missing.md").string(), "not found"},
      {"relative/report.md", "forbidden"},
      {"", "forbidden"},
  };
  for (const auto& c : refused) {
    auto r = resolve_artifact(root, c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
}

TEST_F(ArtifactScope, MissingArtifactsFolderRefusesEverything) {
  EXPECT_FALSE(resolve_artifact(top / "nowhere", (top / "secret.txt").string()));
}

TEST(PercentDecode, Paths) {
  EXPECT_EQ(*percent_decode_path("/a%20b/c%2Fd"), "/a b/c/d");
  EXPECT_EQ(*percent_decode_path("/plain"), "/plain");
  EXPECT_FALSE(percent_decode_path("/bad%2"));
  EXPECT_FALSE(percent_decode_path("/bad%zz"));
  EXPECT_FALSE(percent_decode_path("/nul%00"));
}

}  // namespace
}  // namespace korvane
