#include "supervision/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

namespace korvane {
namespace {

TEST(Processes, PsLines) {
  const auto rows = parse_ps(
      "  412     1   /usr/local/bin/claude   --resume  0123abcd-ef45-6789-abcd-ef0123456789\n"
      "abc 1 claude\n"
      "+7 +1\n"
      "8\n"
      "99999999999 1 big\n"
      "9\t3\tvim\u2003x\r\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (ClaudeProcess{412, 1, "/usr/local/bin/claude --resume 0123abcd-ef45-6789-abcd-ef0123456789"}));
  EXPECT_TRUE(is_interactive_claude(rows[0].command));
  EXPECT_EQ(rows[1], (ClaudeProcess{7, 1, ""}));
  EXPECT_FALSE(is_interactive_claude(rows[1].command));
  EXPECT_EQ(rows[2], (ClaudeProcess{9, 3, "vim x"}));
}

TEST(Processes, InteractiveClaude) {
  struct Case {
    const char* command;
    bool interactive;
  } cases[] = {
      {"claude", true},
      {"/opt/bin/claude -p hello", true},
      {"claude --resume abc", true},
      {"claude mcp serve", false},
      {"/x/claude --chrome-native-host", false},
      {"claude update", false},
      {"claude setup-token", false},
      {"claude agents --json", false},
      {"claude --bg-pty-host 3", false},
      {"node /usr/lib/node_modules/@anthropic-ai/claude-code/cli.js", false},
      {"/usr/bin/node /usr/local/bin/claude", false},
      {"claude-code", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_interactive_claude(c.command), c.interactive) << c.command;
}

TEST(Processes, LsofOutput) {
  EXPECT_EQ(parse_lsof("p101\nfcwd\nn/work/a\np102\nn/work/b\n"),
            (std::map<std::uint32_t, std::string>{{101, "/work/a"}, {102, "/work/b"}}));
  EXPECT_EQ(parse_lsof("n/early\npxyz\nn/lost\np5\r\nn/one\nn/two\r\n\n"),
            (std::map<std::uint32_t, std::string>{{5, "/two"}}));
}

TEST(Processes, HostApplicationChains) {
  const auto table = ProcessTable::from({
      {10, 1, "/Applications/iTerm.app/Contents/MacOS/iTerm2"},
      {11, 10, "-zsh"},
      {12, 11, "claude"},
      {20, 1, "/Applications/Visual Studio Code.app/Contents/Frameworks/Code Helper (Plugin).app/x"},
      {21, 20, "/u/.vscode/extensions/anthropic.claude-code-2.0/resources/native-binary/claude"},
      {22, 20, "/bin/zsh"},
      {23, 22, "claude"},
      {30, 1, "/usr/libexec/gnome-terminal-server"},
      {31, 30, "bash"},
      {32, 31, "claude"},
      {40, 1, "/usr/share/code/code --type=utility --utility-sub-type=node.mojom.NodeService"},
      {41, 40, "/bin/bash --init-file x"},
      {42, 41, "claude"},
      {50, 1, "tmux new -s work"},
      {51, 50, "bash"},
      {52, 51, "/home/u/.local/bin/claude --resume x"},
      {60, 1, "bash -c vscode-like code-review"},
      {61, 60, "claude"},
  });
  struct Case {
    std::uint32_t pid;
    const char* host;
  } cases[] = {{12, "iTerm"},          {21, "VS Code"},          {23, "VS Code terminal"},
               {32, "GNOME Terminal"}, {42, "VS Code terminal"}, {52, "tmux"},
               {61, "Terminal"}};
  for (const auto& c : cases) EXPECT_EQ(host_application(*table.find(c.pid), table), c.host) << c.pid;
  EXPECT_EQ(host_application({999, 10, "claude"}, table), "Terminal") << "a process not in the table";

  // Thirteen plain ancestors above the process: the iTerm ancestor is out of reach.
  std::vector<ClaudeProcess> deep{{100, 1, "iTerm2"}};
  for (std::uint32_t pid = 101; pid <= 113; ++pid) deep.push_back({pid, pid - 1, "sh"});
  deep.push_back({114, 113, "claude"});
  const auto deep_table = ProcessTable::from(deep);
  EXPECT_EQ(host_application(*deep_table.find(114), deep_table), "Terminal");
  const auto chain12 = ProcessTable::from({{100, 1, "iTerm2"}, {101, 100, "sh"}, {102, 101, "claude"}});
  EXPECT_EQ(host_application(*chain12.find(102), chain12), "iTerm");
}

TEST(Processes, ProcTableHoldsThisProcessWithItsParentAndFolder) {
  const auto table = read_proc_table();
  const auto* self = table.find(static_cast<std::uint32_t>(::getpid()));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->ppid, static_cast<std::uint32_t>(::getppid()));
  EXPECT_NE(self->command.find("supervision"), std::string::npos);
  const auto folders = proc_working_folders({static_cast<std::uint32_t>(::getpid())});
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(folders.at(static_cast<std::uint32_t>(::getpid())), cwd);
}

TEST(Processes, SignalZeroOnlyForOrdinaryIds) {
  EXPECT_FALSE(process_exists(0));
  EXPECT_FALSE(process_exists(1));
  EXPECT_FALSE(process_exists(static_cast<std::uint64_t>(INT_MAX) + 1));
  EXPECT_FALSE(process_exists(UINT64_MAX));  // would wrap to -1: every process
  EXPECT_TRUE(process_exists(static_cast<std::uint64_t>(::getpid())));
}

}  // namespace
}  // namespace korvane
