#include "workspaces/scripts.h"

#include <gtest/gtest.h>

#include "workspaces/test_repo.h"

namespace korvane {
namespace {

using namespace testing;  // the repository and folder fixtures of test_repo.h
namespace fs = std::filesystem;

fs::path scripts_file(const fs::path& home) { return home / "data" / "com.korvane.desktop" / kScriptsFile; }

TEST(ConductorSettings, ReadsScriptsRunTablesAndPreviewUrls) {
  const Scripts s = read_conductor_settings(R"(
preview_urls = [ { name = "App", url = "http://localhost:$PORT" }, { url = "x" }, 5 ]
[scripts]
setup = "npm ci"
archive = "rm -rf node_modules"
run_mode = "nonconcurrent"
[scripts.run.web]
command = "npm run dev"
args = ["--port", "3000", "two words", 7, "it's"]
default = true
[scripts.run.api]
command = "cargo run"
[scripts.run.hidden]
command = "x"
hide = true
[scripts.run.cloud]
command = "x"
available_in = "cloud"
[scripts.run.shown]
command = "y"
hide = "true"
available_in = ["cloud"]
default = "yes"
[scripts.run.nocommand]
args = ["a"]
)");
  EXPECT_EQ(s.setup, "npm ci");
  EXPECT_EQ(s.archive, "rm -rf node_modules");
  EXPECT_EQ(s.run_mode, "nonconcurrent");
  const std::vector<RunAction> expected = {
      {"api", "cargo run", false},
      {"shown", "y", false},
      {"web", "npm run dev --port 3000 'two words' 'it'\\''s'", true},
  };
  EXPECT_EQ(s.run, expected);
  ASSERT_EQ(s.preview_urls.size(), 1u);
  EXPECT_EQ(s.preview_urls[0], (std::pair<std::string, std::string>("App", "http://localhost:$PORT")));
  EXPECT_FALSE(s.source);
}

TEST(ConductorSettings, SingleRunStringAndBadInput) {
  const Scripts single = read_conductor_settings("[scripts]\nrun = \"make dev\"\nsetup = 5\n");
  EXPECT_EQ(single.run, (std::vector<RunAction>{{"run", "make dev", true}}));
  EXPECT_FALSE(single.setup);  // a key of another type counts as absent
  EXPECT_EQ(read_conductor_settings("[scripts\nsetup="), Scripts{});
  EXPECT_TRUE(read_conductor_settings("[scripts]\nrun = [\"a\"]\n").run.empty());
}

TEST(ScriptsJson, WritesMembersInOrderAndReadsBack) {
  Scripts s;
  s.setup = "make";
  s.run = {{"run", "serve", true}};
  s.preview_urls = {{"App", "http://x"}};
  s.source = "Korvane";
  EXPECT_EQ(dump_compact(scripts_to_json(s)),
            R"({"setup":"make","run":[{"id":"run","command":"serve","default":true}],"archive":null,)"
            R"("runMode":null,"previewUrls":[["App","http://x"]],"source":"Korvane"})");
  auto back = scripts_from_json(json::parse(dump_compact(scripts_to_json(s))));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);

  // run and previewUrls are required; each action needs its three keys.
  EXPECT_FALSE(scripts_from_json(json::parse(R"({"run":[]})")));
  EXPECT_FALSE(scripts_from_json(json::parse(R"({"run":[{"id":"a","command":"b"}],"previewUrls":[]})")));
  EXPECT_FALSE(scripts_from_json(json::parse(R"({"run":[],"previewUrls":[["a"]]})")));
  EXPECT_TRUE(scripts_from_json(json::parse(R"({"run":[],"previewUrls":[],"extra":1,"setup":null})")));
}

class LoadScripts : public ::testing::Test {
 protected:
  TempDir home;
  TempDir repo;
  EnvView env = data_env(home.path());
};

TEST_F(LoadScripts, TomlWinsOverEverythingAndLocalIsLaidOver) {
  write_file(repo.path() / ".conductor/settings.toml",
             "[scripts]\nsetup = \"a\"\nrun_mode = \"x\"\n[scripts.run.web]\ncommand = \"w\"\n");
  write_file(repo.path() / ".conductor/settings.local.toml",
             "preview_urls = [{name = \"n\", url = \"u\"}]\n[scripts]\nrun_mode = \"nonconcurrent\"\n");
  write_file(repo.path() / "conductor.json", R"({"scripts":{"setup":"json"}})");
  const Scripts s = load_scripts(repo.path(), env);
  EXPECT_EQ(s.setup, "a");
  EXPECT_EQ(s.run_mode, "nonconcurrent");
  EXPECT_EQ(s.run, (std::vector<RunAction>{{"web", "w", false}}));  // empty local run list keeps the base's
  EXPECT_TRUE(s.preview_urls.empty());                              // local preview URLs are not used
  EXPECT_EQ(s.source, ".conductor/settings.toml");

  write_file(repo.path() / ".conductor/settings.toml", "not = [toml");
  const Scripts broken = load_scripts(repo.path(), env);
  EXPECT_EQ(broken.run, std::vector<RunAction>{});
  EXPECT_FALSE(broken.setup);
  EXPECT_EQ(broken.source, ".conductor/settings.toml");
}

TEST_F(LoadScripts, ConductorJsonThenSavedEntry) {
  write_file(repo.path() / ".conductor/settings.local.toml", "[scripts]\nsetup = \"ignored\"\n");
  write_file(repo.path() / "conductor.json",
             R"({"scripts":{"setup":"s","run":"r","archive":"a"},"runScriptMode":"nonconcurrent"})");
  Scripts s = load_scripts(repo.path(), env);
  EXPECT_EQ(s.setup, "s");
  EXPECT_EQ(s.archive, "a");
  EXPECT_EQ(s.run_mode, "nonconcurrent");
  EXPECT_EQ(s.run, (std::vector<RunAction>{{"run", "r", true}}));
  EXPECT_EQ(s.source, "conductor.json");

  write_file(repo.path() / "conductor.json", R"({"scripts":{"run":["a"]}})");
  EXPECT_TRUE(load_scripts(repo.path(), env).run.empty());
  // A key given twice makes the file unreadable: empty scripts from this source.
  write_file(repo.path() / "conductor.json", R"({"scripts":{"setup":"a","setup":"b"}})");
  EXPECT_EQ(load_scripts(repo.path(), env), Scripts{.source = "conductor.json"});

  fs::remove(repo.path() / "conductor.json");
  write_file(scripts_file(home.path()),
             "{\"" + repo.path().string() +
                 R"(": {"setup":"saved","run":[],"archive":null,"runMode":null,"previewUrls":[],"source":"x"}})");
  s = load_scripts(repo.path(), env);
  EXPECT_EQ(s.setup, "saved");
  EXPECT_EQ(s.source, "Korvane");
  EXPECT_EQ(load_scripts(repo.path() / "other", env), Scripts{.source = "Korvane"});
}

TEST(RepoRoots, MainCheckoutAndLinkedWorktree) {
  TestRepo repo;
  const fs::path main = fs::canonical(repo.main);
  const fs::path wt = fs::canonical(repo.worktree);
  auto roots = repo_roots(repo.main / "");
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->top, main);
  EXPECT_EQ(roots->main, main);
  roots = repo_roots(repo.worktree);
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->top, wt);
  EXPECT_EQ(roots->main, main);
  EXPECT_FALSE(repo_roots(repo.dir.path()));
  EXPECT_FALSE(repo_roots(repo.dir.path() / "missing"));
}

TEST(SamePath, ComparesComponents) {
  EXPECT_TRUE(same_path("/a/b", "/a/b/"));
  EXPECT_TRUE(same_path("/a//b", "/a/./b"));
  EXPECT_FALSE(same_path("/a/b", "a/b"));
  EXPECT_FALSE(same_path("/a/b", "/a/bc"));
}

TEST(WorkspaceScriptsSave, StoresTrimmedEntryUnderTheMainRoot) {
  TestRepo repo;
  TempDir home;
  const EnvView env = data_env(home.path());
  const std::string main = fs::canonical(repo.main).string();
  write_file(
      scripts_file(home.path()),
      R"({"/elsewhere":{"setup":null,"run":[],"archive":null,"runMode":null,"previewUrls":[],"source":null},)"
      "\"" +
          main +
          R"(":{"setup":"old","run":[],"archive":null,"runMode":"nonconcurrent","previewUrls":[["a","b"]],"source":null}})");
  ASSERT_TRUE(workspace_scripts_save(repo.worktree.string(), "  npm ci \n", " ", std::nullopt, env));
  const std::string expected =
      "{\n  \"/elsewhere\": {\n    \"setup\": null,\n    \"run\": [],\n    \"archive\": null,\n"
      "    \"runMode\": null,\n    \"previewUrls\": [],\n    \"source\": null\n  },\n  \"" +
      main +
      "\": {\n    \"setup\": \"npm ci\",\n    \"run\": [],\n    \"archive\": null,\n"
      "    \"runMode\": null,\n    \"previewUrls\": [],\n    \"source\": null\n  }\n}";
  EXPECT_EQ(read_file(scripts_file(home.path())), expected);

  ASSERT_TRUE(workspace_scripts_save(repo.main.string(), std::nullopt, "make run", std::nullopt, env));
  const Scripts s = load_scripts(repo.main, env);
  EXPECT_EQ(s.run, (std::vector<RunAction>{{"run", "make run", true}}));
  EXPECT_FALSE(s.setup);
}

TEST(WorkspaceScriptsSave, RefusesWhatItCannotDoSafely) {
  TestRepo repo;
  TempDir home;
  const EnvView env = data_env(home.path());
  EXPECT_EQ(workspace_scripts_save(repo.dir.path().string(), "a", std::nullopt, std::nullopt, env).error(),
            "Not a git repository.");
  EXPECT_EQ(workspace_scripts_save(repo.main.string(), "a", std::nullopt, std::nullopt,
                                   EnvView::fixed({{"KORVANE_PREVIEW", ""}, {"KORVANE_SHOT", "1"}, {"HOME", "/x"}}))
                .error(),
            "no app data dir");

  // A file that cannot be read whole is never replaced by a file holding one entry.
  for (const std::string broken : {"{\"a\": ", R"({"a": {"run": []}})", "[1]"}) {
    write_file(scripts_file(home.path()), broken);
    auto saved = workspace_scripts_save(repo.main.string(), "a", std::nullopt, std::nullopt, env);
    ASSERT_FALSE(saved) << broken;
    EXPECT_NE(saved.error().find("leaving it untouched"), std::string::npos) << saved.error();
    EXPECT_EQ(read_file(scripts_file(home.path())), broken);
  }
}

}  // namespace
}  // namespace korvane
