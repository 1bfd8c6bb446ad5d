#include "app/shell/run_events.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/shell/staged_swap.h"
#include "base/process.h"
#include "platform/fake/fake_platform.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct RunEvents : ::testing::Test {
  void SetUp() override {
    app.platform = fake.platform();
    services = empty_shell_services();
    services.write_attached_empty = [this] { log.push_back("write_attached []"); };
    services.release_hold = [this](App&) { log.push_back("release_hold"); };
    services.show_main_window = [this](App&) { log.push_back("show_main_window"); };
    services.main_window_shown = [this](App&) { return main_shown; };
    QUITTING = false;
  }
  platform::FakePlatform fake;
  App app;
  ShellServices services;
  std::vector<std::string> log;
  bool main_shown = true;
};

TEST_F(RunEvents, ExitWorkRunsOutsidePreviewOnly) {
  auto normal = EnvView::fixed({{"HOME", "/nonexistent"}});
  on_run_event(app, services, {RunEvent::Kind::exit_requested}, normal);
  EXPECT_TRUE(QUITTING);
  EXPECT_TRUE(log.empty());
  on_run_event(app, services, {RunEvent::Kind::exit}, normal);
  EXPECT_EQ(log, (std::vector<std::string>{"write_attached []", "release_hold"}));

  log.clear();
  QUITTING = false;
  on_run_event(app, services, {RunEvent::Kind::exit}, EnvView::fixed({{"KORVANE_PREVIEW", ""}}));
  EXPECT_TRUE(QUITTING);
  EXPECT_TRUE(log.empty());
}

TEST_F(RunEvents, QuittingIsMarkedAtTheRequestAndTheExitInPreviewToo) {
  int marks = 0;
  services.mark_quitting = [&](App&) { ++marks; };
  on_run_event(app, services, {RunEvent::Kind::exit_requested}, EnvView::fixed({{"HOME", "/nonexistent"}}));
  EXPECT_EQ(marks, 1);
  on_run_event(app, services, {RunEvent::Kind::exit}, EnvView::fixed({{"KORVANE_PREVIEW", ""}}));
  EXPECT_EQ(marks, 2);
  on_run_event(app, services, {RunEvent::Kind::reopen, false});
  EXPECT_EQ(marks, 2);
}

TEST_F(RunEvents, ReopenShowsTheMainWindowWhenItIsNotShown) {
  on_run_event(app, services, {RunEvent::Kind::reopen, true});
  EXPECT_TRUE(log.empty());
  main_shown = false;  // hidden by its close button while a float window shows
  on_run_event(app, services, {RunEvent::Kind::reopen, true});
  main_shown = true;
  on_run_event(app, services, {RunEvent::Kind::reopen, false});
  EXPECT_EQ(log, (std::vector<std::string>{"show_main_window", "show_main_window"}));
  // Without the windows subsystem the main window counts as shown.
  log.clear();
  services.main_window_shown = nullptr;
  on_run_event(app, services, {RunEvent::Kind::reopen, true});
  EXPECT_TRUE(log.empty());
}

// --- the staged-build swap ---------------------------------------------------------

std::string sha256(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  std::string out;
  for (unsigned char b : d) {
    static const char* hex = "0123456789abcdef";
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

struct Swap : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/korvane-swap-XXXXXX";
    top = mkdtemp(tmpl);
    app = top / "Korvane";
    staged = top / "Korvane.new";
    make_build(app, "old");
    make_build(staged, "new");
  }
  void TearDown() override { fs::remove_all(top); }

  void make_build(const fs::path& dir, const std::string& tag, bool manifest = true) {
    fs::create_directories(dir / "bin");
    const std::string exe = "#!/bin/sh\nexit 0\n# " + tag + "\n";
    std::ofstream(dir / "bin/korvane") << exe;
    fs::permissions(dir / "bin/korvane", fs::perms::owner_all);
    std::ofstream(dir / "share.txt") << tag;
    if (manifest) {
      json m = {{"version", tag}, {"files", {{"bin/korvane", sha256(exe)}, {"share.txt", sha256(tag)}}}};
      std::ofstream(dir / kStagedManifest) << m.dump();
    }
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the script in the foreground (without relaunching a real build).
  ProcessResult run_script(pid_t pid, int tries = 600) {
    ProcessSpec proc;
    proc.program = "/bin/sh";
    proc.args = {
        "-c", swap_script(), "swap", app.string(), staged.string(), std::to_string(pid), std::to_string(tries)};
    proc.env = Environment::current();
    proc.time_limit = std::chrono::seconds(30);
    auto r = run_process(proc);
    EXPECT_TRUE(r);
    return r.value_or(ProcessResult{});
  }
  fs::path top, app, staged;
};

TEST_F(Swap, VerifiesTheStagedBuildAgainstItsManifest) {
  EXPECT_TRUE(verify_staged_build(staged));
  std::ofstream(staged / "share.txt") << "tampered";
  auto bad = verify_staged_build(staged);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "checksum mismatch for share.txt");
  fs::remove(staged / kStagedManifest);
  EXPECT_FALSE(verify_staged_build(staged));
}

TEST_F(Swap, InstallFolderOnlyForTheLinuxLayout) {
  EXPECT_EQ(install_folder_of("/opt/Korvane/bin/korvane"), fs::path("/opt/Korvane"));
  EXPECT_FALSE(install_folder_of("/work/build/app/korvane"));
  EXPECT_FALSE(install_folder_of("/usr/bin/korvane"));
}

TEST_F(Swap, WaitsForTheOldProcessThenSwaps) {
  pid_t child = fork();
  if (child == 0) {
    usleep(300000);
    _exit(0);
  }
  // Reap it in the background so `kill -0` sees it gone.
  std::thread reaper([child] { waitpid(child, nullptr, 0); });
  auto r = run_script(child);
  reaper.join();
  EXPECT_TRUE(r.success()) << r.out;
  EXPECT_NE(r.out.find("swapping in the staged build (app quit)"), std::string::npos) << r.out;
  EXPECT_EQ(read(app / "share.txt"), "new");
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(top / "Korvane.old"));
  EXPECT_FALSE(fs::exists(top / "Korvane.new.lock"));
}

TEST_F(Swap, NeverSwapsWhileTheOldProcessRuns) {
  auto r = run_script(getpid(), 3);
  EXPECT_FALSE(r.success());
  EXPECT_NE(r.out.find("Korvane is still running; not swapping"), std::string::npos) << r.out;
  EXPECT_EQ(read(app / "share.txt"), "old");
  EXPECT_TRUE(fs::exists(staged));
}

TEST_F(Swap, LockAndNothingStaged) {
  fs::create_directory(top / "Korvane.new.lock");
  auto locked = run_script(999999);
  EXPECT_NE(locked.out.find("another swapper has it"), std::string::npos) << locked.out;
  EXPECT_EQ(read(app / "share.txt"), "old");
  fs::remove(top / "Korvane.new.lock");
  fs::remove_all(staged);
  std::ofstream(staged) << "a file";
  auto nothing = run_script(999999);
  EXPECT_NE(nothing.out.find("nothing staged"), std::string::npos) << nothing.out;
  EXPECT_EQ(read(app / "share.txt"), "old");
}

TEST_F(Swap, RollsBackWhenTheNewBuildCannotMoveIn) {
  // The staged path is a folder the old build's name cannot be replaced with:
  // a folder inside the old build itself (mv into a subfolder of itself fails).
  fs::remove_all(staged);
  staged = app / "inner.new";
  make_build(staged, "new");
  auto r = run_script(999999);
  EXPECT_FALSE(r.success());
  EXPECT_NE(r.out.find("rolling back"), std::string::npos) << r.out;
  EXPECT_EQ(read(app / "share.txt"), "old");
  EXPECT_FALSE(fs::exists(top / "Korvane.old"));
}

}  // namespace
}  // namespace korvane
