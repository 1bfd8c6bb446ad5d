#include "commands/small_commands_fixture.h"
#include "workspaces/folder_queries.h"

namespace korvane {
namespace {

using testing::SmallCommands;
using testing::TestRepo;
using testing::write_file;
namespace fs = std::filesystem;

class FolderQueries : public SmallCommands {
 protected:
  // One repository for the suite: making one takes several git runs.
  static void SetUpTestSuite() { shared_repo = new TestRepo; }
  static void TearDownTestSuite() {
    delete shared_repo;
    shared_repo = nullptr;
  }
  static inline TestRepo* shared_repo = nullptr;
  TestRepo& repo = *shared_repo;
  std::string main = fs::canonical(repo.main).string();
  std::string worktree = fs::canonical(repo.worktree).string();
  std::string sub = main + "/sub";
  FolderQueries() { fs::create_directories(sub); }
  void trust(const json& projects) { write_file(claude / ".claude.json", json{{"projects", projects}}.dump()); }
  json trusted(const std::string& cwd) { return *call("folder_trusted", {{"cwd", cwd}}); }
};

TEST_F(FolderQueries, TrustWalksUpToTheRepositoryTop) {
  EXPECT_EQ(trusted(sub), json());  // no configuration file
  const json yes = {{"hasTrustDialogAccepted", true}};
  const json no = {{"hasTrustDialogAccepted", false}};

  trust({{sub, no}, {main, yes}});
  EXPECT_EQ(trusted(sub), true);  // the folder says no, its parent inside the repo says yes
  trust({{fs::path(main).parent_path().string(), yes}});
  EXPECT_EQ(trusted(sub), false);  // the walk stops at the top level
  EXPECT_EQ(trusted(sub + "/"), false);
  trust({{sub + "/", yes}});
  EXPECT_EQ(trusted(sub + "/"), true);  // the first key is the text as given

  // A linked worktree is its own top level.
  trust({{worktree, yes}});
  EXPECT_EQ(trusted(worktree), true);
  trust({{dir.path().string(), yes}});
  EXPECT_EQ(trusted(worktree), false);

  // Outside any repository the walk goes up to the root.
  const std::string outside = (dir.path() / "plain" / "deep").string();
  fs::create_directories(outside);
  trust({{dir.path().string(), yes}});
  EXPECT_EQ(trusted(outside), true);
  trust({{"/somewhere/else", yes}});
  EXPECT_EQ(trusted(outside), false);
  write_file(claude / ".claude.json", R"({"projects": []})");
  EXPECT_EQ(trusted(outside), false);
  write_file(claude / ".claude.json", "[1]");
  EXPECT_EQ(trusted(outside), json());
  write_file(claude / ".claude.json", R"({"other": 1})");
  EXPECT_EQ(trusted(outside), json());
}

TEST_F(FolderQueries, TrustFileFollowsClaudeConfigDir) {
  set_env("CLAUDE_CONFIG_DIR", "");
  EXPECT_EQ(folder_trusted(sub, EnvView::fixed({{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/nowhere"}})), json());
  EXPECT_EQ(folder_trusted(sub, EnvView::fixed({{"HOME", dir.path().string()}})), json());
  write_file(dir.path() / ".claude.json", json{{"projects", {{sub, {{"hasTrustDialogAccepted", true}}}}}}.dump());
  EXPECT_EQ(folder_trusted(sub, EnvView::fixed({{"HOME", dir.path().string()}})), true);
}

TEST_F(FolderQueries, GitRoot) {
  EXPECT_EQ(*call("git_root", {{"cwd", sub}}), main);
  EXPECT_EQ(*call("git_root", {{"cwd", worktree}}), worktree);
  EXPECT_EQ(*call("git_root", {{"cwd", dir.path().string()}}), json());
  EXPECT_EQ(*call("git_root", {{"cwd", "/no/such/folder"}}), json());
}

TEST_F(FolderQueries, WorkspaceInfoOfMainCheckoutAndLinkedWorktree) {
  write_file(repo.main / "conductor.json", R"({"scripts":{"setup":"npm ci","run":"npm start"}})");
  auto info = call("workspace_info", {{"cwd", sub}});
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["path"], main);
  EXPECT_EQ((*info)["root"], main);
  EXPECT_EQ((*info)["worktree"], false);
  EXPECT_EQ((*info)["port"], 55100);
  EXPECT_EQ((*info)["scripts"]["setup"], "npm ci");
  EXPECT_EQ((*info)["scripts"]["source"], "conductor.json");
  ASSERT_EQ((*info)["env"].size(), 12u);
  EXPECT_EQ((*info)["env"][0], json::array({"CONDUCTOR_WORKSPACE_NAME", "repo"}));

  const std::string text = reply_text("workspace_info", {{"cwd", sub}});
  EXPECT_EQ(text.substr(0, text.find("\"port\"")),
            R"({"scripts":{"setup":"npm ci","run":[{"id":"run","command":"npm start","default":true}],"archive":null,)"
            R"("runMode":null,"previewUrls":[],"source":"conductor.json"},)");
  EXPECT_NE(text.find(R"(,"env":[["CONDUCTOR_WORKSPACE_NAME","repo"],)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(,"worktree":false})"), std::string::npos) << text;

  info = call("workspace_info", {{"cwd", worktree}});
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["path"], worktree);
  EXPECT_EQ((*info)["root"], main);
  EXPECT_EQ((*info)["worktree"], true);
  EXPECT_EQ((*info)["port"], 55110);
  EXPECT_EQ((*info)["scripts"]["source"], "conductor.json");  // the main checkout's scripts

  EXPECT_EQ(call("workspace_info", {{"cwd", dir.path().string()}}).error(), "This folder is not in a git repository.");
  const std::string gone = dir.path().string() + "/gone";
  EXPECT_EQ(call("workspace_info", {{"cwd", gone}}).error(), "The folder " + gone + " no longer exists.");
  fs::remove(repo.main / "conductor.json");
}

TEST_F(FolderQueries, ScriptsSaveThroughTheDispatch) {
  ASSERT_TRUE(call("workspace_scripts_save", {{"cwd", worktree}, {"setup", " make "}, {"run", nullptr}}));
  auto info = call("workspace_info", {{"cwd", worktree}});
  EXPECT_EQ((*info)["scripts"]["setup"], "make");
  EXPECT_EQ((*info)["scripts"]["source"], "Korvane");
  EXPECT_EQ(call("workspace_scripts_save", {{"cwd", dir.path().string()}}).error(), "Not a git repository.");
}

}  // namespace
}  // namespace korvane
