#include "commands/small_commands_fixture.h"
#include "supervision/artifacts.h"

namespace korvane {
namespace {

using testing::SmallCommands;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

class Artifacts : public SmallCommands {
 protected:
  fs::path artifacts = shared / "artifacts";
  fs::path version(const std::string& name) { return artifacts / "s1" / "a1" / name; }
  CommandResult text(const std::string& session, const std::string& id, const std::string& file) {
    return call("artifact_text", {{"sessionId", session}, {"id", id}, {"file", file}});
  }
  CommandResult action(const std::string& act, json file, const std::string& id = "a1") {
    return call("artifact_action", {{"sessionId", "s1"}, {"id", id}, {"file", std::move(file)}, {"action", act}});
  }
};

TEST_F(Artifacts, TextUpToTheLimit) {
  write_file(version("v1.md"), "# hi");
  EXPECT_EQ(*text("s1", "a1", "v1.md"), "# hi");
  write_file(version("big.txt"), std::string(kArtifactTextLimit, 'a'));
  EXPECT_EQ(text("s1", "a1", "big.txt")->get<std::string>().size(), kArtifactTextLimit);
  write_file(version("bigger.txt"), std::string(kArtifactTextLimit + 1, 'a'));
  EXPECT_EQ(text("s1", "a1", "bigger.txt").error(), "Too large to show inline; open it in its app.");
  write_file(version("bin.dat"), "\xff\xfe");
  EXPECT_EQ(text("s1", "a1", "bin.dat").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(text("s1", "a1", "none.md").error(), "That version's file is missing.");
  fs::create_directories(version("folder"));
  EXPECT_EQ(text("s1", "a1", "folder").error(), "That version's file is missing.");
}

TEST_F(Artifacts, BadSegmentsAreRefusedBeforeAnyPath) {
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {"s1", "a1", "..", "bad path segment: .."},
      {"s1", "a1", ".", "bad path segment: ."},
      {"s1", "a1", ".hidden", "bad path segment: .hidden"},
      {"s1", "", "v1.md", "bad path segment: "},
      {"s\\1", "a1", "v1.md", "bad path segment: s\\1"},
      {"s1", "a/b", "v1.md", "bad path segment: a/b"},
      {"..", "a1", "v1.md", "bad path segment: .."},
      // Session and artifact ids name folders: the one id rule holds for them.
      {"-rf", "a1", "v1.md", "bad path segment: -rf"},
      {"s1", "a\nb", "v1.md", "bad path segment: a\nb"},
      {"s1", "a b", "v1.md", "bad path segment: a b"},
      {"s1", "a.sent", "v1.md", "bad path segment: a.sent"},
      {std::string(129, 's'), "a1", "v1.md", "bad path segment: " + std::string(129, 's')},
  };
  for (const auto& [session, id, file, error] : cases) EXPECT_EQ(text(session, id, file).error(), error);
}

TEST_F(Artifacts, ALinkOutOfTheArtifactsIsNotFollowed) {
  TempDir outside;
  write_file(outside.path() / "secret", "secret");
  fs::create_directories(version(""));
  fs::create_symlink(outside.path() / "secret", version("v2.md"));
  EXPECT_EQ(text("s1", "a1", "v2.md").error(), "That version's file is missing.");
  write_file(version("v1.md"), "ok");
  fs::create_symlink(version("v1.md"), version("v3.md"));
  EXPECT_EQ(*text("s1", "a1", "v3.md"), "ok");
}

TEST_F(Artifacts, Actions) {
  write_file(version("v1.md"), "text");
  write_file(version("shot.PNG"), "\x89PNG");
  EXPECT_EQ(*action("reveal", "v1.md"), json());
  EXPECT_TRUE(fake.opener.calls.called("reveal " + version("v1.md").string()));
  EXPECT_EQ(*action("open", "v1.md"), json());
  EXPECT_TRUE(fake.opener.calls.called("open_path " + version("v1.md").string()));
  EXPECT_EQ(*action("copy", "v1.md"), json());
  EXPECT_EQ(fake.clipboard.text(), "text");
  EXPECT_EQ(*action("copy", "shot.PNG"), json());
  EXPECT_EQ(fake.clipboard.image(), "\x89PNG");
  fake.clipboard.calls.fail("set_image", "no image");
  EXPECT_EQ(action("copy", "shot.PNG").error(), "copy failed");

  EXPECT_EQ(action("open", nullptr).error(), "which version?");
  EXPECT_EQ(action("Delete", nullptr).error(), "unknown action Delete");
  EXPECT_EQ(action("open", "../x").error(), "bad path segment: ../x");
  fake.opener.calls.fail("reveal", "no file manager");
  EXPECT_EQ(action("reveal", "v1.md").error(), "no file manager");
}

TEST_F(Artifacts, Delete) {
  write_file(version("v1.md"), "text");
  EXPECT_EQ(action("delete", nullptr, "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(*action("delete", nullptr), json());
  EXPECT_FALSE(fs::exists(artifacts / "s1" / "a1"));

  // A link in the artifact's place goes; the folder it names stays.
  TempDir outside;
  write_file(outside.path() / "keep", "x");
  fs::create_symlink(outside.path(), artifacts / "s1" / "a2");
  EXPECT_EQ(*action("delete", nullptr, "a2"), json());
  EXPECT_FALSE(fs::exists(fs::symlink_status(artifacts / "s1" / "a2")));
  EXPECT_TRUE(fs::exists(outside.path() / "keep"));

  set_env("KORVANE_PREVIEW", "1");
  EXPECT_EQ(*action("delete", nullptr, ".."), json());
}

}  // namespace
}  // namespace korvane
