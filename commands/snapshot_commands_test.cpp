#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agents/job_tails.h"
#include "commands/small_commands_fixture.h"

namespace korvane {
namespace {

using testing::SmallCommands;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST_F(SmallCommands, SnapshotOfAnEmptySharedFolder) {
  auto answer = call("load_snapshot");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, json::parse(R"({"sessions":[],"queues":{},"artifacts":[],"requests":{}})"));
  fs::create_directories(shared / "queue");
  fs::create_directories(shared / "sessions");
  EXPECT_EQ(*call("load_snapshot"), json::parse(R"({"sessions":[],"queues":{},"artifacts":[],"requests":{}})"));
}

TEST_F(SmallCommands, SnapshotReplyKeepsItsMemberOrder) {
  write_file(shared / "queue/abc.sent.json", R"({"v":1,"sent":[]})");
  write_file(shared / "queue/abb.sent.json", R"({"v":1,"sent":[]})");
  EXPECT_EQ(reply_text("load_snapshot"),
            R"({"sessions":[],"queues":{"abb":{"sent":{"sent":[],"v":1}},"abc":{"sent":{"sent":[],"v":1}}},)"
            R"("artifacts":[],"requests":{}})");
}

TEST_F(SmallCommands, DevEnvReplyKeepsItsMemberOrder) {
  set_env("KORVANE_SELECT", "s1");
  EXPECT_EQ(reply_text("dev_env"),
            R"({"preview":false,"select":"s1","tab":null,"debugMenu":null,"view":null,"rail":false,)"
            R"("inspectorHidden":false,"attach":false,"probe":false,"tip":null,"shot":false,"sort":null})");
}

TEST_F(SmallCommands, SnapshotWithOnlyASentLog) {
  write_file(shared / "queue/abc.sent.json", R"({"v":1,"sent":[]})");
  EXPECT_EQ((*call("load_snapshot"))["queues"], json::parse(R"({"abc":{"sent":{"v":1,"sent":[]}}})"));
}

TEST_F(SmallCommands, FloatsAndPluginLink) {
  EXPECT_EQ(*call("floats"), json::array());
  EXPECT_EQ(*call("open_vscode_plugin_install"), json());
  EXPECT_TRUE(fake.opener.calls.called(
      "open_url vscode://anthropic.claude-code/install-plugin?plugin=korvane&marketplace=Korvane%2Fkorvane"));
  fake.opener.calls.fail("open_url", "no handler for vscode");
  EXPECT_THAT(call("open_vscode_plugin_install").error(),
              ::testing::StartsWith("VS Code does not seem to be installed"));
}

class JobTails : public ::testing::Test {
 protected:
  TempDir root;  // under the system temporary folder, like Claude Code's task files
  fs::path tasks = root.path() / "x" / "tasks";
  std::string temp = fs::temp_directory_path().string();
  json tails(std::vector<std::string> paths) { return job_tails(paths, temp); }
};

TEST_F(JobTails, GivesSizeTimeAndTheLast8192Bytes) {
  std::string content(10000, 'a');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  write_file(tasks / "a.output", content);
  const json out = tails({(tasks / "a.output").string()});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["path"], (tasks / "a.output").string());
  EXPECT_EQ(out[0]["size"], 10000);
  EXPECT_EQ(out[0]["tail"], content.substr(10000 - 8192));
  struct stat st {};
  ::stat((tasks / "a.output").c_str(), &st);
  EXPECT_EQ(out[0]["modifiedAt"], static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);

  write_file(tasks / "small.output", "hi \xff");
  const json small = tails({(tasks / "small.output").string()});
  EXPECT_EQ(small[0]["tail"], "hi \xEF\xBF\xBD");
}

TEST_F(JobTails, SkipsPathsOutsideTheRules) {
  write_file(tasks / "a.output", "x");
  write_file(root.path() / "x" / "a.output", "x");
  write_file(tasks / "a.log", "x");
  write_file(tasks / ".output", "x");
  fs::create_directories(tasks / "dir.output");
  const std::string base = (root.path() / "x").string();
  const std::vector<std::string> skipped = {
      base + "/tasks/../tasks/a.output",  // ".." anywhere
      "/Users/me/tasks/a.output",         // not under a temporary folder
      base + "/a.output",                 // no tasks folder
      base + "/tasks/a.log",              // not an output file
      base + "/tasks/.output",            // a leading dot is no extension
      base + "/tasks/dir.output",         // not a file
      base + "/tasks/missing.output",
      "tmp/x/tasks/a.output",  // relative
      base + "/tasks/a.output/",
  };
  for (const auto& path : skipped) EXPECT_EQ(tails({path}), json::array()) << path;
  // In the given order, the skipped ones left out.
  const json both = tails({skipped[0], base + "/tasks/a.output", base + "/tasks/a.output"});
  EXPECT_EQ(both.size(), 2u);
}

TEST_F(JobTails, FollowsNoSymbolicLink) {
  TempDir outside;
  write_file(outside.path() / "secret.output", "secret");
  fs::create_directories(tasks);
  fs::create_symlink(outside.path() / "secret.output", tasks / "link.output");
  fs::create_symlink(outside.path(), tasks / "linked");
  fs::create_symlink(tasks, root.path() / "x" / "tasks2");
  write_file(tasks / "real.output", "ok");
  EXPECT_EQ(tails({(tasks / "link.output").string()}), json::array());
  EXPECT_EQ(tails({(tasks / "linked" / "secret.output").string()}), json::array());
  EXPECT_EQ(tails({(root.path() / "x" / "tasks2" / "real.output").string()}), json::array());
  EXPECT_EQ(tails({(tasks / "real.output").string()}).size(), 1u);
}

TEST_F(JobTails, AFifoDoesNotBlock) {
  fs::create_directories(tasks);
  ASSERT_EQ(::mkfifo((tasks / "pipe.output").c_str(), 0600), 0);
  EXPECT_EQ(tails({(tasks / "pipe.output").string()}), json::array());
}

TEST_F(SmallCommands, JobTailsThroughTheDispatch) {
  EXPECT_EQ(*call("job_tails", {{"paths", json::array({"/tmp/../etc/passwd", "/etc/tasks/x.output"})}}), json::array());
  EXPECT_FALSE(call("job_tails", {{"paths", "x"}}));
}

}  // namespace
}  // namespace korvane
