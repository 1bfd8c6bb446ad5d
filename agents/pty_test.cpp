#include "agents/pty.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "agents/pty_process.h"
#include "agents/test_support.h"
#include "agents/utf8_carry.h"
#include "base/threads.h"

namespace korvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PtyTest : public AgentsTest {
 protected:
  CommandResult open(const std::string& key, std::vector<std::string> argv, std::optional<EnvPairs> env = std::nullopt,
                     std::uint16_t cols = 80, std::uint16_t rows = 24) {
    return pty_open(app_, *ptys_, key, argv, root_.string(), cols, rows, env);
  }
  // Everything the key's terminal sent so far.
  static std::string output_in(const std::vector<platform::EmittedEvent>& all, const std::string& key) {
    std::string text;
    for (const auto& e : all) {
      if (e.name == "pty://data" && e.payload["key"] == key) text += e.payload["data"].get<std::string>();
    }
    return text;
  }
  static std::size_t exits_in(const std::vector<platform::EmittedEvent>& all, const std::string& key) {
    std::size_t n = 0;
    for (const auto& e : all) n += e.name == "pty://exit" && e.payload["key"] == key;
    return n;
  }
  std::string output(const std::string& key) { return output_in(events_.events(), key); }
  std::size_t exits(const std::string& key) { return exits_in(events_.events(), key); }
  bool wait_output(const std::string& key, const std::string& text) {
    return events_.wait_until(
        [&](const std::vector<platform::EmittedEvent>& all) {
          return output_in(all, key).find(text) != std::string::npos;
        },
        std::chrono::seconds(5));
  }
  bool wait_exit(const std::string& key) {
    return events_.wait_until([&](const std::vector<platform::EmittedEvent>& all) { return exits_in(all, key) == 1; },
                              std::chrono::seconds(5));
  }
};

// This process's open descriptors and what they name.
std::map<int, std::string> open_descriptors() {
  std::map<int, std::string> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    fds[std::stoi(entry.path().filename())] = fs::read_symlink(entry.path(), ec).string();
  }
  return fds;
}

// Children of this process that have ended but were not reaped.
std::vector<int> zombie_children() {
  std::vector<int> zombies;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z') {
      zombies.push_back(std::stoi(name));
    }
  }
  return zombies;
}

bool process_exists(int pid) {
  struct stat st {};
  return ::stat(fmt::format("/proc/{}", pid).c_str(), &st) == 0;
}

TEST_F(PtyTest, ShellEchoesWhatIsWrittenAndSeesItsSize) {
  ASSERT_EQ(open("sh", {"/bin/sh"}), CommandResult(true));
  ASSERT_EQ(pty_write(*ptys_, "sh", "echo hello-$((40+2))\n"), CommandResult(nullptr));
  EXPECT_TRUE(wait_output("sh", "hello-42"));

  ASSERT_EQ(pty_resize(*ptys_, "sh", 101, 33), CommandResult(nullptr));
  ASSERT_EQ(pty_write(*ptys_, "sh", "stty size; tty\n"), CommandResult(nullptr));
  EXPECT_TRUE(wait_output("sh", "33 101"));
  EXPECT_TRUE(wait_output("sh", "/dev/pts/"));

  EXPECT_EQ(pty_write(*ptys_, "sh", ""), CommandResult(nullptr));
  EXPECT_EQ(pty_write(*ptys_, "none", "x"), CommandResult(std::unexpected("no such terminal")));
  EXPECT_EQ(pty_resize(*ptys_, "none", 1, 1), CommandResult(std::unexpected("no such terminal")));
}

TEST_F(PtyTest, OpeningRefusals) {
  EXPECT_EQ(open("k", {}), CommandResult(std::unexpected("empty argv")));
  EXPECT_EQ(pty_open(app_, *ptys_, "k", {"/bin/sh"}, "/no/such/dir", 80, 24, std::nullopt),
            CommandResult(std::unexpected("The folder /no/such/dir no longer exists.")));
  const auto missing = open("k", {"no-such-program-xyz"});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("no-such-program-xyz"));
  EXPECT_TRUE(ptys_->keys().empty());
}

TEST_F(PtyTest, PreviewStartsInTheHomeFolderWhenTheFolderIsGone) {
  Environment env = base_env();
  env.set("HOME", root_.string());
  use_host(env, /*preview=*/true);
  ASSERT_EQ(pty_open(app_, *ptys_, "p", {"/bin/sh", "-c", "pwd"}, "/no/such/dir", 80, 24, std::nullopt),
            CommandResult(true));
  ASSERT_TRUE(wait_exit("p"));
  EXPECT_EQ(output("p"), root_.string() + "\r\n");
  EXPECT_FALSE(fs::exists(claude_dir_ / "korvane" / "attached.json"));
}

TEST_F(PtyTest, ATakenKeyKeepsItsSessionAndFile) {
  app_.clock = &clock_;
  ASSERT_EQ(open("k", {"/bin/sh"}, std::nullopt, 80, 24), CommandResult(true));
  const std::string before = read_file(claude_dir_ / "korvane" / "attached.json");
  clock_.advance(std::chrono::seconds(5));
  EXPECT_EQ(open("k", {"/bin/sh"}, std::nullopt, 120, 50), CommandResult(false));
  EXPECT_EQ(read_file(claude_dir_ / "korvane" / "attached.json"), before);
  ASSERT_EQ(pty_write(*ptys_, "k", "stty size\n"), CommandResult(nullptr));
  EXPECT_TRUE(wait_output("k", "24 80"));
}

TEST_F(PtyTest, TheTerminalEnvironment) {
  Environment env = base_env();
  env.set("CLAUDECODE", "1");
  env.set("CLAUDE_AGAIN", "old");
  env.set("NO_COLOR", "1");
  use_host(env);
  ASSERT_EQ(open("env", {"/usr/bin/env"},
                 EnvPairs{{"TERM", "dumb"},
                          {"NO_COLOR", "1"},
                          {"FORCE_COLOR", "1"},
                          {"PATH", "/custom:/usr/bin:/bin"},
                          {"CLAUDE_AGAIN", "new"},
                          {"EXTRA", "a"},
                          {"EXTRA", "b"}}),
            CommandResult(true));
  ASSERT_TRUE(wait_exit("env"));
  const std::string out = output("env");
  EXPECT_THAT(out, HasSubstr("TERM=xterm-256color\r\n"));
  EXPECT_THAT(out, HasSubstr("COLORTERM=truecolor\r\n"));
  EXPECT_THAT(out, HasSubstr("PATH=/custom:/usr/bin:/bin\r\n"));
  EXPECT_THAT(out, HasSubstr("CLAUDE_AGAIN=new\r\n"));
  EXPECT_THAT(out, HasSubstr("EXTRA=b\r\n"));
  EXPECT_THAT(out, HasSubstr("CLAUDE_CONFIG_DIR=" + claude_dir_.string() + "\r\n"));
  EXPECT_THAT(out, Not(HasSubstr("CLAUDECODE")));
  EXPECT_THAT(out, Not(HasSubstr("NO_COLOR")));
  EXPECT_THAT(out, Not(HasSubstr("FORCE_COLOR")));
  EXPECT_THAT(out, Not(HasSubstr("EXTRA=a")));
  // The ended terminal is gone from the registry.
  EXPECT_TRUE(ptys_->keys().empty());
}

TEST_F(PtyTest, ClaudeIsTheOneFindClaudeFinds) {
  ASSERT_EQ(open("S1", {"claude", "attach", "job12345"}), CommandResult(true));
  EXPECT_TRUE(wait_output("S1", "attached to job12345"));
}

TEST_F(PtyTest, KillGivesExactlyOneExitAndEndsAProcessIgnoringHangUp) {
  ASSERT_EQ(open("k", {"/bin/sh", "-c", "trap '' HUP; echo pid=$$; exec sleep 100"}), CommandResult(true));
  ASSERT_TRUE(wait_output("k", "pid="));
  const std::string out = output("k");
  const int pid = std::stoi(out.substr(out.find("pid=") + 4));
  ASSERT_EQ(pty_kill(app_, *ptys_, "k"), CommandResult(nullptr));
  EXPECT_FALSE(process_exists(pid));
  EXPECT_EQ(exits("k"), 1u);
  EXPECT_TRUE(ptys_->wait_for_readers(std::chrono::seconds(5)));
  ASSERT_EQ(pty_kill(app_, *ptys_, "k"), CommandResult(nullptr));
  EXPECT_EQ(exits("k"), 1u);
  EXPECT_TRUE(ptys_->keys().empty());
}

TEST_F(PtyTest, ANewTerminalUnderAKilledKeyNeverGetsTheOldOutput) {
  ASSERT_EQ(open("k", {"/bin/sh", "-c", "while :; do echo old-output; done"}), CommandResult(true));
  ASSERT_TRUE(wait_output("k", "old-output"));
  kill_pty(app_, *ptys_, "k");
  const std::size_t seen = events_.events().size();
  ASSERT_EQ(open("k", {"/bin/sh", "-c", "echo fresh; sleep 100"}), CommandResult(true));
  ASSERT_TRUE(wait_output("k", "fresh"));
  const auto all = events_.events();
  std::string after;
  std::size_t exit_events = 0;
  for (std::size_t i = seen; i < all.size(); ++i) {
    if (all[i].name == "pty://data") after += all[i].payload["data"].get<std::string>();
    if (all[i].name == "pty://exit") ++exit_events;
  }
  EXPECT_THAT(after, Not(HasSubstr("old-output")));
  EXPECT_EQ(exit_events, 0u);
  EXPECT_EQ(ptys_->keys(), std::vector<std::string>{"k"});
}

TEST_F(PtyTest, ACharacterSplitAcrossReadsArrivesWhole) {
  ASSERT_EQ(open("u", {"/bin/sh", "-c", "printf 'a\\342\\202'; sleep 0.3; printf '\\254b'"}), CommandResult(true));
  ASSERT_TRUE(wait_exit("u"));
  EXPECT_EQ(output("u"),
            "a\xE2\x82\xAC"
            "b");
  for (const auto& e : events_.named("pty://data")) {
    EXPECT_THAT(e.payload["data"].get<std::string>(), Not(HasSubstr("\xEF\xBF\xBD")));
  }
}

TEST(Utf8Carry, HoldsBackOnlyAnUnfinishedLastCharacter) {
  Utf8Carry carry;
  EXPECT_EQ(carry.feed("a\xE2\x82"), "a");
  EXPECT_EQ(carry.feed("\xAC"), "\xE2\x82\xAC");
  EXPECT_EQ(carry.feed("\xE2"), "");
  EXPECT_EQ(carry.feed("\x82\xAC!"), "\xE2\x82\xAC!");
  // An invalid byte first: everything is converted, the cut tail included.
  EXPECT_EQ(carry.feed("\xFF"
                       "A\xE2\x82"),
            "\xEF\xBF\xBD"
            "A\xEF\xBF\xBD");
  EXPECT_EQ(carry.pending(), "");
  EXPECT_EQ(carry.feed("\xF0\x9F\x98"), "");
  EXPECT_EQ(carry.feed("\x80"), "\xF0\x9F\x98\x80");
}

TEST_F(PtyTest, OpenKillCyclesLeaveNoZombieAndNoDescriptor) {
  // Warm up once so that lazily opened descriptors of the libraries are counted.
  ASSERT_EQ(open("warm", {"/bin/sh", "-c", "sleep 100"}), CommandResult(true));
  kill_pty(app_, *ptys_, "warm");
  ASSERT_TRUE(ptys_->wait_for_readers(std::chrono::seconds(5)));
  auto before = open_descriptors();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(open("cycle", {"/bin/sh", "-c", "sleep 100"}), CommandResult(true));
    ASSERT_EQ(pty_write(*ptys_, "cycle", "x"), CommandResult(nullptr));
    kill_pty(app_, *ptys_, "cycle");
  }
  ASSERT_TRUE(ptys_->wait_for_readers(std::chrono::seconds(10)));
  auto after = open_descriptors();
  // The listing itself holds one descriptor, a different one each time.
  std::erase_if(before, [](const auto& fd) { return fd.second.starts_with("/proc/"); });
  std::erase_if(after, [](const auto& fd) { return fd.second.starts_with("/proc/"); });
  EXPECT_EQ(after, before);
  EXPECT_TRUE(zombie_children().empty());
  EXPECT_EQ(exits("cycle"), 50u);
}

TEST_F(PtyTest, AnEndedTerminalIsReaped) {
  ASSERT_EQ(open("short", {"/bin/sh", "-c", "exit 3"}), CommandResult(true));
  ASSERT_TRUE(wait_exit("short"));
  ASSERT_TRUE(ptys_->wait_for_readers(std::chrono::seconds(5)));
  // The reaper runs on its own thread: wait for it, as long as a loaded machine needs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!zombie_children().empty() && std::chrono::steady_clock::now() < until) ::usleep(10'000);
  EXPECT_TRUE(zombie_children().empty());
}

// No thread for the terminal: the command answers an error, and the program it
// started is ended and reaped, never left running or aborting the process.
TEST_F(PtyTest, AThreadThatCannotStartIsAnErrorNotAnAbort) {
  fail_next_thread_starts(1);
  const auto opened = open("t", {"/bin/sh", "-c", "sleep 100"});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Resource temporarily unavailable (os error 11)");
  EXPECT_TRUE(ptys_->keys().empty());
  EXPECT_TRUE(zombie_children().empty());

  // A handle dropped while its program runs, with no thread to reap it.
  auto pair = open_pty(PtySize{});
  ASSERT_TRUE(pair);
  PtyCommand command;
  command.program = "/bin/sleep";
  command.args = {"100"};
  command.env = base_env();
  auto child = spawn_on_pty(*pair, command);
  ASSERT_TRUE(child);
  const pid_t pid = (*child)->pid();
  fail_next_thread_starts(1);
  child->reset();
  EXPECT_NE(::kill(pid, 0), 0);
  fail_next_thread_starts(0);
}

// Output goes out in fewer, larger events, complete and in order.
TEST_F(PtyTest, OutputIsCoalescedCompleteAndInOrder) {
  ASSERT_EQ(open("seq", {"/bin/sh", "-c", "stty -onlcr; seq 1 60000"}), CommandResult(true));
  ASSERT_TRUE(wait_exit("seq"));
  std::string expected;
  for (int i = 1; i <= 60000; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(output("seq"), expected);
  std::size_t largest = 0;
  for (const auto& e : events_.named("pty://data")) {
    largest = std::max(largest, e.payload["data"].get_ref<const std::string&>().size());
  }
  EXPECT_LE(largest, 65536u);
  EXPECT_GT(largest, 4096u);  // more than one read of the terminal (at most 4095 bytes each)
}

// While the pages hold too much unread output the reader stops, so the program
// blocks; once they catch up everything arrives, nothing dropped or reordered.
TEST_F(PtyTest, AFullPageBacklogPausesTheReaderWithoutLoss) {
  events_.set_backlog(std::size_t{5} << 20);
  // The mark is made once the terminal holds output ("0\n") for the reader.
  const auto mark = root_ / "wrote";
  ASSERT_EQ(open("flood", {"/bin/sh", "-c", "stty -onlcr; echo 0; touch " + mark.string() + "; seq 1 100000"}),
            CommandResult(true));
  for (int i = 0; i < 1000 && !std::filesystem::exists(mark); ++i) ::usleep(10'000);
  ASSERT_TRUE(std::filesystem::exists(mark));
  // Positive control: the reader looked at the backlog three more times with
  // output waiting, and each time held it back.
  const std::size_t reads = events_.backlog_reads();
  for (int i = 0; i < 1000 && events_.backlog_reads() < reads + 3; ++i) ::usleep(10'000);
  ASSERT_GE(events_.backlog_reads(), reads + 3);
  EXPECT_EQ(output("flood"), "");
  events_.set_backlog(0);
  ASSERT_TRUE(wait_exit("flood"));
  std::string expected = "0\n";
  for (int i = 1; i <= 100000; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(output("flood"), expected);
}

}  // namespace
}  // namespace korvane::testing
