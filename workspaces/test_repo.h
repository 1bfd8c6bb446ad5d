#pragma once
// Test fixtures: a temporary folder and a git repository with a linked worktree.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace korvane::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvane-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
