#pragma once
// Test fixtures: a temporary folder and a git repository with a linked worktree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/env_view.h"
#include "base/test_support.h"

namespace korvane::testing {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// HOME at `home` and the data folder under it ("<home>/data").
inline EnvView data_env(const std::filesystem::path& home) {
  return EnvView::fixed({{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}});
}

inline void git(const std::filesystem::path& folder, const std::string& args) {
  const std::string command = "git -C '" + folder.string() +
                              "' -c user.name=t -c user.email=t@example.com -c init.defaultBranch=main " + args +
                              " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// git runs with the login shell's PATH; the test stand-in answers at once where a
// real login shell may take seconds. Set once, before the PATH is first asked for.
inline void use_fake_login_shell() {
  static const bool done = [] {
    ::setenv("SHELL", KORVANE_SOURCE_DIR "/tests/fakes/login-shell", 1);
    ::setenv("FAKE_SHELL_PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    return true;
  }();
  (void)done;
}

// <dir>/repo (main checkout, one commit) and <dir>/wt (a linked worktree of it).
struct TestRepo {
  TempDir dir;
  std::filesystem::path main = dir.path() / "repo";
  std::filesystem::path worktree = dir.path() / "wt";
  TestRepo() {
    use_fake_login_shell();
    std::filesystem::create_directories(main);
    git(main, "init -q");
    write_file(main / "README", "x\n");
    git(main, "add README");
    git(main, "commit -q -m init");
    git(main, "worktree add -q '" + worktree.string() + "' -b feature");
  }
};

}  // namespace korvane::testing
