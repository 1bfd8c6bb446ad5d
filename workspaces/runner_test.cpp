#include "workspaces/runner.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/json.h"
#include "platform/fake/fake_emitter.h"
#include "workspaces/scripts.h"
#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using namespace testing;  // the repository and folder fixtures of test_repo.h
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
      {"CONDUCTOR_WORKSPACE_NAME", "wt"},
      {"KORVANE_WORKSPACE_NAME", "wt"},
      {"CONDUCTOR_WORKSPACE_PATH", repo.worktree.string()},
      {"KORVANE_WORKSPACE_PATH", repo.worktree.string()},
      {"CONDUCTOR_ROOT_PATH", main},
      {"KORVANE_ROOT_PATH", main},
      {"CONDUCTOR_DEFAULT_BRANCH", "trunk"},
      {"KORVANE_DEFAULT_BRANCH", "trunk"},
      {"CONDUCTOR_PORT", "55100"},
      {"KORVANE_PORT", "55100"},
      {"CONDUCTOR_IS_LOCAL", "1"},
      {"KORVANE_IS_LOCAL", "1"},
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

// Runs of workspace scripts: the log, the events and what the script sees.
class RunScript : public ::testing::Test {
 protected:
  TestRepo repo;
  TempDir home;
  EnvView env = data_env(home.path());
  platform::FakeEmitter events;

  fs::path log(const fs::path& workspace, const std::string& kind) {
    return script_log_path(home.path() / "data" / "com.korvane.desktop", kind, workspace);
  }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& e : events.named(kScriptEvent)) out.push_back(e.payload["state"]);
    return out;
  }
};

TEST_F(RunScript, LogsBothStreamsInOrderInAPrivateFolder) {
  ASSERT_TRUE(run_script(&events, "setup", "echo one; echo two >&2; echo three", repo.worktree, env));
  const fs::path path = log(repo.worktree, "setup");
  EXPECT_EQ(read_file(path), "one\ntwo\nthree\n");
  EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(states(), (std::vector<std::string>{"running", "done"}));
  const auto first = events.named(kScriptEvent).front();
  EXPECT_EQ(first.payload_json, R"({"kind":"setup","workspace":")" + repo.worktree.string() +
                                    R"(","state":"running","log":")" + path.string() + "\"}");

  // A second run empties the log of the first.
  ASSERT_TRUE(run_script(&events, "setup", "echo again", repo.worktree, env));
  EXPECT_EQ(read_file(path), "again\n");
}

TEST_F(RunScript, ScriptSeesTheWorkspaceVariablesInItsFolder) {
  ASSERT_TRUE(run_script(&events, "setup", "pwd; env | grep -E '^(CONDUCTOR|KORVANE)_' | sort", repo.worktree, env));
  const std::string main = fs::canonical(repo.main).string();
  std::string expected = fs::canonical(repo.worktree).string() + "\n";
  for (const char* prefix : {"CONDUCTOR_", "KORVANE_"}) {
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"DEFAULT_BRANCH", "main"},
                                                          {"IS_LOCAL", "1"},
                                                          {"PORT", "55100"},
                                                          {"ROOT_PATH", main},
                                                          {"WORKSPACE_NAME", "wt"},
                                                          {"WORKSPACE_PATH", repo.worktree.string()}}) {
      expected += prefix + name + "=" + value + "\n";
    }
  }
  EXPECT_EQ(read_file(log(repo.worktree, "setup")), expected);
}

TEST_F(RunScript, FailuresEndWithFailed) {
  const std::string failed = "The archive script failed (log: " + log(repo.worktree, "archive").string() + ")";
  for (const std::string command : {"exit 3", "kill -9 $$"}) {
    events.clear();
    auto result = run_script(&events, "archive", command, repo.worktree, env);
    ASSERT_FALSE(result) << command;
    EXPECT_EQ(result.error(), failed);
    EXPECT_EQ(states(), (std::vector<std::string>{"running", "failed"})) << command;
  }

  // A shell that cannot be started still closes the run.
  events.clear();
  const EnvView no_shell = EnvView::fixed({{"HOME", home.path().string()},
                                           {"XDG_DATA_HOME", (home.path() / "data").string()},
                                           {"SHELL", "/nonexistent/shell"}});
  auto result = run_script(&events, "setup", "true", repo.worktree, no_shell);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(states(), (std::vector<std::string>{"running", "failed"}));

  // No data folder: nothing runs, nothing is announced.
  events.clear();
  result = run_script(&events, "setup", "true", repo.worktree, EnvView::fixed({}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no app data dir");
  EXPECT_TRUE(states().empty());
}

TEST_F(RunScript, SetupRunsTheMainCheckoutsScriptInTheWorktree) {
  TempDir elsewhere;
  EXPECT_EQ(run_setup_script(&events, elsewhere.path().string(), env).error(), "Not a git repository.");
  write_file(repo.main / "conductor.json", R"({"scripts":{"setup":"   "}})");
  EXPECT_EQ(run_setup_script(&events, repo.worktree.string(), env).error(), "This repo has no setup script.");
  EXPECT_TRUE(states().empty());

  // From a subfolder, the script runs at the worktree's top.
  write_file(repo.main / "conductor.json", R"({"scripts":{"setup":"pwd > made-by-setup"}})");
  fs::create_directories(repo.worktree / "sub");
  ASSERT_TRUE(run_setup_script(&events, (repo.worktree / "sub").string(), env));
  EXPECT_EQ(read_file(repo.worktree / "made-by-setup"), fs::canonical(repo.worktree).string() + "\n");

  // A new worktree gets the same treatment.
  const fs::path second = repo.dir.path() / "second";
  testing::git(repo.main, "worktree add -q '" + second.string() + "' -b second");
  setup_new_worktree(&events, second, env);
  EXPECT_EQ(read_file(second / "made-by-setup"), fs::canonical(second).string() + "\n");
}

TEST_F(RunScript, EachSourceOfTheSetupScriptRuns) {
  // The worktree's own copy of the settings never counts.
  write_file(repo.worktree / ".conductor/settings.toml", "[scripts]\nsetup = \"echo worktree > marker\"\n");
  // Saved scripts count only without Conductor's files; these are removed in turn.
  ASSERT_TRUE(workspace_scripts_save(repo.main.string(), "echo saved > marker", std::nullopt, std::nullopt, env));
  write_file(repo.main / "conductor.json", R"({"scripts":{"setup":"echo json > marker"}})");
  write_file(repo.main / ".conductor/settings.toml", "[scripts]\nsetup = \"echo toml > marker\"\n");
  for (const std::string expected : {"toml", "json", "saved"}) {
    ASSERT_TRUE(run_setup_script(&events, repo.worktree.string(), env)) << expected;
    EXPECT_EQ(read_file(repo.worktree / "marker"), expected + "\n");
    if (expected == "toml") fs::remove_all(repo.main / ".conductor");
    if (expected == "json") fs::remove(repo.main / "conductor.json");
  }
}

}  // namespace
}  // namespace korvane
