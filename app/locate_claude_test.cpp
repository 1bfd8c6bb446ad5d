#include "app/locate_claude.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text;

const std::string kFakeShell = std::string(KORVANE_SOURCE_DIR) + "/tests/fakes/login-shell";

Environment shell_env(std::initializer_list<std::pair<const char*, const char*>> vars) {
  Environment env;
  env.set("PATH", "/usr/bin:/bin");
  for (const auto& [name, value] : vars) env.set(name, value);
  return env;
}

TEST(FallbackPath, UsesTheHomeFolderOrNothing) {
  EXPECT_EQ(fallback_path("/home/ann"),
            "/home/ann/.local/bin:/home/ann/.claude/local:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(fallback_path(std::nullopt), "/.local/bin:/.claude/local:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
}

TEST(LoginShellProgram, ShellVariableThenPasswordDatabaseThenZsh) {
  EXPECT_EQ(login_shell_program(EnvView::fixed({{"SHELL", "/bin/fish"}}, {{}, "/bin/bash"})), "/bin/fish");
  EXPECT_EQ(login_shell_program(EnvView::fixed({}, {{}, "/bin/bash"})), "/bin/bash");
  EXPECT_EQ(login_shell_program(EnvView::fixed({{"SHELL", "/bin/\xff"}}, {{}, "/bin/bash"})), "/bin/bash");
  EXPECT_EQ(login_shell_program(EnvView::fixed({{"SHELL", ""}})), "/bin/zsh");
  EXPECT_EQ(login_shell_program(EnvView::fixed({})), "/bin/zsh");
}

// A resume must get what a start from the user's terminal gets: the variables
// the login shell's start-up files export, over the application's own.
TEST(LoginShellEnvironment, TheShellsExportsOverTheApplicationsExceptItsOwnPlaces) {
  const auto shell = compute_login_shell_environment(
      kFakeShell, shell_env({{"FAKE_SHELL_PATH", "/usr/bin:/bin"},
                             {"KEPT", "app"},
                             {"CLAUDE_CONFIG_DIR", "/app/claude"},
                             {"FAKE_SHELL_RC",
                              "export ANTHROPIC_BASE_URL='http://gw/x y'; export KEPT=shell; "
                              "export CLAUDE_CONFIG_DIR=/elsewhere; cd /tmp"}}));
  Environment app;
  app.set("PATH", "/app/bin");
  app.set("KEPT", "app");
  app.set("CLAUDE_CONFIG_DIR", "/app/claude");
  const Environment env = with_login_shell_variables(app, shell);
  EXPECT_EQ(env.get("ANTHROPIC_BASE_URL"), "http://gw/x y");
  EXPECT_EQ(env.get("KEPT"), "shell");
  EXPECT_EQ(env.get("CLAUDE_CONFIG_DIR"), "/app/claude");
  EXPECT_EQ(env.get("PATH"), "/app/bin");
  EXPECT_EQ(env.get("PWD"), std::nullopt);

  // No marker (a shell that failed or printed something else) gives nothing;
  // an unfinished last entry is not a variable.
  EXPECT_TRUE(compute_login_shell_environment(kFakeShell,
                                              shell_env({{"FAKE_SHELL_MODE", "raw"}, {"FAKE_SHELL_OUTPUT", "A=1\\0"}}))
                  .empty());
  using Vars = EnvPairsList;
  EXPECT_EQ(parse_shell_environment(std::string_view("hi KORVANE-LOGIN-ENV:A=1\0=x\0B=a=b\0\0C=cut", 40)),
            (Vars{{"A", "1"}, {"B", "a=b"}}));
}

TEST(LoginShellPath, TakesTheLastLineAndAppendsTheFallback) {
  const std::string fallback = fallback_path("/home/ann");
  // Only the last line counts, so a greeting of the start-up files is ignored;
  // the fallback folders end the PATH even when they repeat the shell's.
  EXPECT_EQ(compute_login_shell_path(kFakeShell, "/home/ann", shell_env({{"FAKE_SHELL_PATH", "/usr/bin:/bin"}})),
            "/usr/bin:/bin:" + fallback);

  struct Case {
    const char* output;
    std::string expected;
  };
  const Case cases[] = {
      {"hello\\n  /opt/x:/y \\t\\r\\n", "/opt/x:/y:" + fallback},
      {"one\\ntwo\\nthree", "three:" + fallback},
      {"", fallback},
      {"greeting\\n   \\n", fallback},
      {"/bad\\0377path", fallback},  // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compute_login_shell_path(kFakeShell, "/home/ann",
                                       shell_env({{"FAKE_SHELL_MODE", "raw"}, {"FAKE_SHELL_OUTPUT", c.output}})),
              c.expected)
        << c.output;
  }
}

TEST(LoginShellPath, FallsBackWhenTheShellCannotRunOrHangs) {
  EXPECT_EQ(compute_login_shell_path("/nonexistent/shell", std::nullopt, shell_env({})), fallback_path(std::nullopt));
  EXPECT_EQ(compute_login_shell_path(kFakeShell, "/h", shell_env({{"FAKE_SHELL_MODE", "hang"}}),
                                     std::chrono::milliseconds(1000)),
            fallback_path("/h"));
}

class ClaudeSearch : public ::testing::Test {
 protected:
  fs::path make_file(const fs::path& path) const {
    fs::create_directories(path.parent_path());
    write_text(path, "#!/bin/sh\n");
    return path;
  }
  fs::path extension_copy(const char* editor, const std::string& entry) const {
    return make_file(home() / editor / "extensions" / entry / "resources" / "native-binary" / "claude");
  }
  static void set_mtime(const fs::path& path, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  fs::path home() const { return tmp_ / "home"; }
  TempDir tmp_;
};

TEST_F(ClaudeSearch, FirstRegularFileAlongThePath) {
  fs::create_directories(tmp_ / "a" / "claude");  // a folder named claude is skipped
  const auto target = make_file(tmp_ / "target" / "real-claude");
  fs::create_directories(tmp_ / "b");
  fs::create_symlink(target, tmp_ / "b" / "claude");  // a link to a regular file counts
  make_file(tmp_ / "c" / "claude");
  const std::string path = (tmp_ / "a").string() + "::" + (tmp_ / "b").string() + ":" + (tmp_ / "c").string();
  EXPECT_EQ(find_claude_in(path, home().string()), tmp_ / "b" / "claude");
  EXPECT_EQ(find_claude_in((tmp_ / "a").string(), std::nullopt), std::nullopt);
}

TEST_F(ClaudeSearch, FoundThroughTheFallbackListWhenTheShellFailed) {
  const auto local = make_file(home() / ".claude" / "local" / "claude");
  EXPECT_EQ(find_claude_in(fallback_path(home().string()), home().string()), local);
}

TEST_F(ClaudeSearch, NewestEditorExtensionCopyWins) {
  const auto older_version = extension_copy(".vscode", "anthropic.claude-code-2.0.1");
  const auto newer_version = extension_copy(".cursor", "anthropic.claude-code-2.1.0");
  set_mtime(older_version, 2000);
  set_mtime(newer_version, 1000);
  EXPECT_EQ(find_claude_in("", home().string()), older_version);  // the version text plays no part

  // Equal times: the greater path wins.
  set_mtime(newer_version, 2000);
  EXPECT_EQ(find_claude_in("", home().string()), std::max(older_version, newer_version));

  // Names that are not the extension's, or a `claude` that is a folder, are skipped;
  // the bare prefix (22 characters) counts, and a link to a regular file counts.
  set_mtime(extension_copy(".windsurf", "anthropic.claude-cod"), 9000);
  set_mtime(extension_copy(".windsurf", "other.claude-code-9"), 9000);
  fs::create_directories(home() / ".vscode-insiders" / "extensions" / "anthropic.claude-code-9" / "resources" /
                         "native-binary" / "claude");
  const auto bare = extension_copy(".vscode", "anthropic.claude-code-");
  set_mtime(bare, 3000);
  EXPECT_EQ(find_claude_in("", home().string()), bare);

  const auto target = make_file(tmp_ / "elsewhere" / "claude-bin");
  set_mtime(target, 4000);
  const auto link_dir = home() / ".windsurf" / "extensions" / "anthropic.claude-code-3" / "resources" / "native-binary";
  fs::create_directories(link_dir);
  fs::create_symlink(target, link_dir / "claude");
  EXPECT_EQ(find_claude_in("", home().string()), link_dir / "claude");

  // Without a home folder the editor folders are not searched.
  EXPECT_EQ(find_claude_in("", std::nullopt), std::nullopt);
}

TEST(ClaudeEnvToRemove, AllClaudeVariablesButTheConfigFolder) {
  Environment env;
  for (const char* name : {"CLAUDE_CONFIG_DIR", "CLAUDE_CODE_ENTRYPOINT", "PATH", "CLAUDECODE", "MY_CLAUDE", "CLAUDE",
                           "CLAUDE_CONFIG_DIR_OLD", "claude_lower"}) {
    env.set(name, "x");
  }
  EXPECT_EQ(claude_env_to_remove(env),
            (std::vector<std::string>{"CLAUDE_CODE_ENTRYPOINT", "CLAUDECODE", "CLAUDE", "CLAUDE_CONFIG_DIR_OLD"}));
}

}  // namespace
}  // namespace korvane
