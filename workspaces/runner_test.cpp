#include "workspaces/runner.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using testing::TempDir;
using testing::TestRepo;
using testing::data_env;
using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

fs::path ports_file(const fs::path& home) { return home / "data" / "com.korvane.desktop" / kPortsFile; }

TEST(Slugify, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/me/Code/My App", "users-me-code-my-app"},
      {"  --Hello__World--  ", "hello-world"},
      {"/// ...", ""},
      {"ÄBC", "bc"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {std::string(47, 'a') + "-b", std::string(47, 'a')},  // cut at 48, trailing '-' removed
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(slugify(in), out) << in;
}

TEST(WorkspacePort, HandsOutPortsTenApartAndRemembersThem) {
  TempDir home;
  const EnvView env = data_env(home.path());
  EXPECT_EQ(workspace_port("/w/one", env), 55100);
  EXPECT_EQ(workspace_port("/w/two", env), 55110);
  const std::string before = read_file(ports_file(home.path()));
  EXPECT_EQ(before, "{\n  \"/w/one\": 55100,\n  \"/w/two\": 55110\n}");
  EXPECT_EQ(workspace_port("/w/one", env), 55100);
  EXPECT_EQ(read_file(ports_file(home.path())), before);

  // A gap left by a hand-edited table is filled first.
  write_file(ports_file(home.path()), R"({"/a": 55100, "/b": 55120})");
  EXPECT_EQ(workspace_port("/c", env), 55110);
}

TEST(WorkspacePort, AllPortsHeldGivesTheFirst) {
  TempDir home;
  json table = json::object();
  for (int i = 0; i < kPortCount; ++i) table["/w" + std::to_string(i)] = kFirstPort + kPortStep * i;
  write_file(ports_file(home.path()), table.dump());
  EXPECT_EQ(workspace_port("/new", data_env(home.path())), 55100);
}

TEST(WorkspacePort, UnreadableTableIsNeverReplaced) {
  TempDir home;
  for (const std::string broken : {"{\"/a\": 55100", R"({"/a": 70000})", R"({"/a": 55100.0})", "[]"}) {
    write_file(ports_file(home.path()), broken);
    EXPECT_EQ(workspace_port("/b", data_env(home.path())), 55100) << broken;
    EXPECT_EQ(read_file(ports_file(home.path())), broken);
  }
  EXPECT_EQ(workspace_port("/b", EnvView::fixed({{"KORVANE_PREVIEW", ""}, {"KORVANE_SHOT", ""}})), 55100);
}

TEST(WorkspacePort, ConcurrentAllocationsGetDistinctPorts) {
  TempDir home;
  const EnvView env = data_env(home.path());
  std::vector<std::uint16_t> ports(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    threads.emplace_back([&, i] { ports[i] = workspace_port("/w/" + std::to_string(i), env); });
  }
  for (auto& t : threads) t.join();
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end());
  EXPECT_EQ(json::parse(read_file(ports_file(home.path()))).size(), ports.size());
}

TEST(ScriptEnv, NamesRootBranchAndPortUnderBothPrefixes) {
  TestRepo repo;
  TempDir home;
  const EnvView env = data_env(home.path());
  const std::string main = fs::canonical(repo.main).string();
  testing::git(repo.main, "update-ref refs/remotes/origin/trunk HEAD");
  testing::git(repo.main, "symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/trunk");
  const auto vars = script_env(repo.worktree, env);
  ASSERT_EQ(vars.size(), 12u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CONDUCTOR_WORKSPACE_NAME", "wt"},     {"KORVANE_WORKSPACE_NAME", "wt"},
      {"CONDUCTOR_WORKSPACE_PATH", repo.worktree.string()}, {"KORVANE_WORKSPACE_PATH", repo.worktree.string()},
      {"CONDUCTOR_ROOT_PATH", main},          {"KORVANE_ROOT_PATH", main},
      {"CONDUCTOR_DEFAULT_BRANCH", "trunk"},  {"KORVANE_DEFAULT_BRANCH", "trunk"},
      {"CONDUCTOR_PORT", "55100"},            {"KORVANE_PORT", "55100"},
      {"CONDUCTOR_IS_LOCAL", "1"},            {"KORVANE_IS_LOCAL", "1"},
  };
  EXPECT_EQ(vars, expected);
}

TEST(ScriptEnv, FolderOutsideARepository) {
  testing::use_fake_login_shell();
  TempDir home;
  TempDir folder;
  const auto vars = script_env(folder.path(), data_env(home.path()));
  ASSERT_EQ(vars.size(), 12u);
  EXPECT_EQ(vars[4].second, folder.path().string());  // ROOT_PATH is the workspace itself
  EXPECT_EQ(vars[6].second, "main");
}

}  // namespace
}  // namespace korvane
