#include <sys/stat.h>

#include <atomic>
#include <thread>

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

// Every read walks from the artifacts folder without following links: neither a
// link (even to a file inside), nor a second name of a file elsewhere, nor a
// folder of the way swapped for a link is read, by any action.
TEST_F(Artifacts, NothingOutsideIsReadThroughLinks) {
  TempDir outside;
  write_file(outside.path() / "secret", "secret");
  write_file(outside.path() / "s1/a1/v1.md", "secret");
  write_file(version("v1.md"), "ok");
  fs::create_symlink(outside.path() / "secret", version("soft.md"));
  fs::create_symlink(version("v1.md"), version("inside.md"));
  fs::create_hard_link(outside.path() / "secret", version("hard.md"));
  fs::create_symlink(outside.path() / "s1", artifacts / "s2");
  for (const auto& [session, file] : std::vector<std::pair<std::string, std::string>>{
           {"s1", "soft.md"}, {"s1", "inside.md"}, {"s1", "hard.md"}, {"s2", "v1.md"}}) {
    EXPECT_EQ(text(session, "a1", file).error(), "That version's file is missing.") << session << "/" << file;
    const json args = {{"sessionId", session}, {"id", "a1"}, {"file", file}, {"action", "copy"}};
    EXPECT_EQ(call("artifact_action", args).error(), "That version's file is missing.") << session << "/" << file;
  }
  EXPECT_FALSE(fake.clipboard.text());
  EXPECT_EQ(*text("s1", "a1", "v1.md"), "ok");
}

// A version swapped back and forth for a FIFO, and for a link out, while it is
// read: every read answers, with the file's own text or as missing.
TEST_F(Artifacts, AVersionSwappedWhileReadIsNeverReadOutside) {
  TempDir outside;
  write_file(outside.path() / "secret", "secret");
  write_file(version("v1.md"), "ok");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const fs::path next = version("next");
    for (int i = 0; !stop; ++i) {
      std::error_code ec;
      fs::remove(next, ec);
      if (i % 3 == 0) write_file(next, "ok");
      if (i % 3 == 1) ::mkfifo(next.c_str(), 0600);
      if (i % 3 == 2) fs::create_symlink(outside.path() / "secret", next, ec);
      fs::rename(next, version("v1.md"), ec);
    }
  });
  int ok = 0;
  for (int i = 0; i < 2000; ++i) {
    auto got = text("s1", "a1", "v1.md");
    if (got) {
      EXPECT_EQ(*got, "ok");
      ++ok;
    } else {
      EXPECT_EQ(got.error(), "That version's file is missing.");
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(ok, 0);
}

TEST_F(Artifacts, Actions) {
  write_file(version("v1.md"), "text");
  write_file(version("shot.PNG"), "\x89PNG");
  EXPECT_EQ(*action("reveal", "v1.md"), json());
  EXPECT_TRUE(fake.opener.calls.called("reveal_async " + version("v1.md").string()));
  EXPECT_EQ(*action("open", "v1.md"), json());
  EXPECT_TRUE(fake.opener.calls.called("open_file " + version("v1.md").string()));
  EXPECT_EQ(*action("copy", "v1.md"), json());
  EXPECT_EQ(fake.clipboard.text(), "text");
  EXPECT_EQ(*action("copy", "shot.PNG"), json());
  EXPECT_EQ(fake.clipboard.image(), "\x89PNG");
  fake.clipboard.calls.fail("set_image", "no image");
  EXPECT_EQ(action("copy", "shot.PNG").error(), "copy failed");

  EXPECT_EQ(action("open", nullptr).error(), "which version?");
  EXPECT_EQ(action("Delete", nullptr).error(), "unknown action Delete");
  EXPECT_EQ(action("open", "../x").error(), "bad path segment: ../x");
  fake.opener.calls.fail("reveal_async", "no file manager");
  EXPECT_EQ(action("reveal", "v1.md").error(), "no file manager");

  // Copying reads on the loop, where the clipboard is: bounded.
  write_file(version("huge.txt"), std::string(kArtifactCopyLimit + 1, 'a'));
  EXPECT_EQ(action("copy", "huge.txt").error(), "Too large to copy; open it in its app.");
}

// Revealing and opening answer when the desktop has: the command returns first,
// leaving the loop free while the file manager or an application takes its time.
TEST_F(Artifacts, RevealAndOpenAnswerWhenTheDesktopHas) {
  write_file(version("v1.md"), "text");
  fake.opener.hold_answers(true);
  struct Case {
    std::string command;
    json args;
  } cases[] = {
      {"artifact_action", {{"sessionId", "s1"}, {"id", "a1"}, {"file", "v1.md"}, {"action", "reveal"}}},
      {"artifact_action", {{"sessionId", "s1"}, {"id", "a1"}, {"file", "v1.md"}, {"action", "open"}}},
      {"reveal_path", {{"path", version("v1.md").string()}}},
  };
  for (const auto& c : cases) {
    auto answer = std::make_shared<std::optional<CommandResult>>();
    Invocation inv{c.command, c.args, false, "main", [answer](CommandResult r) { *answer = std::move(r); }};
    ASSERT_TRUE(dispatch_command(app, std::move(inv)));
    EXPECT_FALSE(answer->has_value()) << c.args.dump();
    fake.opener.answer_held();
    ASSERT_TRUE(answer->has_value()) << c.args.dump();
    EXPECT_EQ(**answer, ordered_json()) << c.args.dump();
  }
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
