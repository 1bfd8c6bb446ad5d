#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/test_support.h"

namespace korvane {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

ProcessSpec shell(const std::string& script) {
  ProcessSpec proc;
  proc.program = "sh";
  proc.args = {"-c", script};
  proc.env.set("PATH", "/usr/bin:/bin");
  return proc;
}

TEST(Process, ExitAndSignalTexts) {
  auto exited = run_process(shell("echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(exited) << exited.error();
  EXPECT_EQ(exited->exit_code, 3);
  EXPECT_FALSE(exited->success());
  EXPECT_EQ(exited->out, "out\n");
  EXPECT_EQ(exited->err, "err\n");
  EXPECT_EQ(exited->status_text(), "exit status: 3");

  auto killed = run_process(shell("kill -TERM $$"));
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, 15);
  EXPECT_FALSE(killed->exit_code);
  EXPECT_EQ(killed->status_text(), "signal: 15 (SIGTERM)");

  EXPECT_EQ(signal_name(9), "SIGKILL");
  EXPECT_EQ(signal_name(64), "");
}

TEST(Process, DrainsBothLargeStreamsTogether) {
  // 1 MB to stderr before anything to stdout: reading one stream to its end
  // first would leave the child blocked on a full pipe.
  auto r =
      run_process(shell("head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero; "
                        "head -c 1048576 /dev/zero >&2"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->success());
  EXPECT_EQ(r->out.size(), 1048576u);
  EXPECT_EQ(r->err.size(), 2097152u);
}

TEST(Process, TimeLimitKillsTheChildAndWhatItStarted) {
  // The grandchild keeps the output pipe open; only killing the group ends the drain.
  auto proc = shell("sleep 30 & echo $!; sleep 30");
  proc.time_limit = std::chrono::milliseconds(300);
  auto r = run_process(proc);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->signal, 9);
  EXPECT_EQ(r->status_text(), "signal: 9 (SIGKILL)");
  const pid_t grandchild = std::stoi(r->out);
  // SIGKILL is not instant: wait (boundedly) until the grandchild is gone or a zombie.
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    const std::string stat = testing_support::read_file("/proc/" + std::to_string(grandchild) + "/stat");
    ended = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended) << "grandchild " << grandchild << " outlived the time limit";
}

TEST(Process, ProgramIsLookedUpOnTheChildsPath) {
  TempDir dir;
  write_text(dir / "korvane-probe", "#!/bin/sh\necho probe \"$@\"\n");
  chmod((dir / "korvane-probe").c_str(), 0755);
  write_text(dir / "not-executable", "#!/bin/sh\n");

  ProcessSpec proc;
  proc.program = "korvane-probe";
  proc.args = {"a b"};
  proc.env.set("PATH", "/nowhere:" + dir.path().string());
  auto found = run_process(proc);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->out, "probe a b\n");

  // This process's PATH does not count when the child's lacks the program.
  proc.program = "sh";
  auto missing = run_process(proc);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  EXPECT_FALSE(resolve_program("not-executable", dir.path().string()));
  EXPECT_EQ(resolve_program("korvane-probe", "/nowhere:" + dir.path().string()), (dir / "korvane-probe").string());
  EXPECT_EQ(resolve_program("./x/y", ""), "./x/y");

  proc.program = (dir / "absent").string();
  EXPECT_EQ(run_process(proc).error(), "No such file or directory (os error 2)");
}

TEST(Process, WorkingFolderEnvironmentAndInput) {
  TempDir dir;
  auto in_dir = shell("pwd");
  in_dir.cwd = dir.path();
  auto r = run_process(in_dir);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, std::filesystem::canonical(dir.path()).string() + "\n");

  in_dir.cwd = dir / "gone";
  EXPECT_EQ(run_process(in_dir).error(), "No such file or directory (os error 2)");

  // The child sees exactly the given environment, in order.
  ProcessSpec env;
  env.program = "env";
  env.env.set("PATH", "/usr/bin:/bin");
  env.env.set("ZED", "1");
  env.env.set("ALPHA", "two words");
  env.env.set("ZED", "3");
  r = run_process(env);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "PATH=/usr/bin:/bin\nZED=3\nALPHA=two words\n");

  // Without input the child reads an empty /dev/null.
  r = run_process(shell("wc -c"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "0\n");

  // Large input while the output is also large: written and read together.
  auto cat = shell("cat");
  cat.stdin_data = std::string(1 << 20, 'x');
  r = run_process(cat);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, *cat.stdin_data);

  // A child that never reads its input does not take this process down (SIGPIPE).
  auto ignores = shell("exit 0");
  ignores.stdin_data = std::string(1 << 20, 'x');
  r = run_process(ignores);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success());
}

TEST(Process, ChildGetsOnlyTheStandardDescriptors) {
  // Opened without O_CLOEXEC, as a careless library might.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  auto r = run_process(shell("ls /proc/$$/fd"));
  ::close(leaky);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "0\n1\n2\n");
}

TEST(Process, RunsFromManyThreadsAtOnce) {
  constexpr int kThreads = 16;
  std::vector<std::string> outputs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&outputs, i] {
      auto proc = shell("head -c 200000 /dev/zero | tr '\\0' x; echo $0");
      proc.args.push_back(std::to_string(i));
      auto r = run_process(proc);
      if (r) outputs[i] = r->out;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(outputs[i], std::string(200000, 'x') + std::to_string(i) + "\n");
  }
}

}  // namespace
}  // namespace korvane
