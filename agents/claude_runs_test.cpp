#include "agents/claude_runs.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>

#include "agents/agent_list.h"
#include "agents/test_support.h"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;

class ClaudeRunsTest : public AgentsTest {};

ProcessSpec claude_with(std::vector<std::string> args) {
  ProcessSpec command = claude_command();
  command.args = std::move(args);
  return command;
}

TEST(ClaudeOutcome, TurnsRunsIntoTextsOrSentences) {
  struct Case {
    std::optional<int> code;
    std::optional<int> signal;
    std::string out, err;
    RunOutcome expected;
    bool core_dumped = false;
  };
  const Case cases[] = {
      {0, {}, "  hello\n\n", "noise", "hello"},
      {0, {}, "", "only errors", ""},
      {2, {}, "", "word\n", std::unexpected("word")},
      {2, {}, "out\n", " err ", std::unexpected("out\nerr")},
      {1, {}, " \n", "", std::unexpected("claude exited with exit status: 1")},
      {{}, SIGTERM, "", "", std::unexpected("claude exited with signal: 15 (SIGTERM)")},
      {{}, SIGSEGV, "", "", std::unexpected("claude exited with signal: 11 (SIGSEGV) (core dumped)"), true},
      {0,
       {},
       "a\xff"
       "b",
       "",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) {
    ProcessResult result;
    result.exit_code = c.code;
    result.signal = c.signal;
    result.core_dumped = c.core_dumped;
    result.out = c.out;
    result.err = c.err;
    EXPECT_EQ(claude_outcome(result), c.expected) << c.out << "|" << c.err;
  }
  EXPECT_EQ(claude_outcome(std::unexpected(std::string("No such file or directory (os error 2)"))),
            RunOutcome(std::unexpected("No such file or directory (os error 2)")));
}

// Output of claude is outside text: held to the same nesting limit as every
// JSON the program reads, so no later copy or dump recurses without end.
TEST(ParseWholeJson, OneValueNoDeeperThanTheLimit) {
  auto deep = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  const std::pair<std::string, bool> cases[] = {
      {" {\"a\":1,\"a\":2}\n", true}, {"[1] x", false}, {"", false}, {deep(512), true}, {deep(513), false},
      {deep(100000), false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(parse_whole_json(text).has_value(), ok) << text.substr(0, 20);
}

TEST_F(ClaudeRunsTest, ClaudeChildrenGetACleanedEnvironment) {
  Environment env = base_env();
  env.set("CLAUDECODE", "1");
  env.set("CLAUDE_CODE_ENTRYPOINT", "cli");
  env.set("FORCE_COLOR", "3");
  env.set("NO_COLOR", "0");
  use_host(env);

  ASSERT_EQ(run_checked(claude_with({"--version"})), RunOutcome("2.1.0 (Claude Code)"));
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  const json& child = runs[0]["env"];
  EXPECT_FALSE(child.contains("CLAUDECODE"));
  EXPECT_FALSE(child.contains("CLAUDE_CODE_ENTRYPOINT"));
  EXPECT_FALSE(child.contains("FORCE_COLOR"));
  EXPECT_EQ(child["NO_COLOR"], "1");
  EXPECT_EQ(child["CLAUDE_CONFIG_DIR"], claude_dir_.string());
  EXPECT_EQ(child["PATH"], default_login_path());

  // git and gh children keep the application's variables and get their own.
  const auto tool_env = run_tool(root_, "sh", {"-c", "env"});
  ASSERT_TRUE(tool_env);
  EXPECT_THAT(*tool_env, ::testing::HasSubstr("CLAUDECODE=1"));
  EXPECT_THAT(*tool_env, ::testing::HasSubstr("GH_PROMPT_DISABLED=1"));
  EXPECT_THAT(*tool_env, ::testing::HasSubstr("NO_COLOR=1"));
}

TEST_F(ClaudeRunsTest, FailuresOfTheFakeComeBackAsItsSentences) {
  write_scenario(
      {{"commands", {{"stop", {{"stdout", "out\n"}, {"stderr", "err\n"}, {"exit", 2}}}, {"rm", {{"exit", 1}}}}}});
  EXPECT_EQ(run_checked(claude_with({"stop", "x"})), RunOutcome(std::unexpected("out\nerr")));
  EXPECT_EQ(run_checked(claude_with({"rm", "x"})), RunOutcome(std::unexpected("claude exited with exit status: 1")));
}

TEST_F(ClaudeRunsTest, ARunPastItsLimitIsKilledAndReaped) {
  write_scenario({{"commands", {{"respawn", {{"sleep", 30}}}}}});
  EXPECT_EQ(run_claude(claude_with({"respawn", "abc"}), 1),
            RunOutcome(std::unexpected("claude did not answer within 1 s.")));
  const auto runs = claude_runs();
  ASSERT_EQ(runs.size(), 1u);
  struct stat st {};
  EXPECT_NE(::stat(fmt::format("/proc/{}", runs[0]["pid"].get<int>()).c_str(), &st), 0) << "left running";
}

TEST_F(ClaudeRunsTest, ClaudeAgentsListsEveryJobOrNothing) {
  write_scenario({{"agents", json::array({{{"sessionId", "s1"}, {"kind", "interactive"}}})}});
  const auto list = claude_agents();
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, json::array({{{"sessionId", "s1"}, {"kind", "interactive"}}}));
  EXPECT_THAT(claude_argvs().back(), ElementsAre("agents", "--json", "--all"));

  write_scenario({{"commands", {{"agents", {{"stdout", "Welcome!\n[]"}}}}}});
  EXPECT_FALSE(claude_agents());
  write_scenario({{"commands", {{"agents", {{"stdout", "[]"}, {"exit", 1}}}}}});
  EXPECT_EQ(claude_agents(), json::array());

  use_host(base_env(), false, false, "/nonexistent");
  EXPECT_FALSE(claude_agents());
}

TEST_F(ClaudeRunsTest, RunToolSentences) {
  const auto repo = make_repo("repo");
  EXPECT_EQ(run_tool(repo, "git", {"rev-parse", "--verify", "--quiet", "refs/heads/nope"}),
            RunOutcome(std::unexpected("git rev-parse --verify --quiet refs/heads/nope failed")));
  EXPECT_EQ(run_tool(repo, "git", {"rev-parse", "--show-toplevel"}), RunOutcome(repo.string()));
  use_host(base_env(), false, true, "/nonexistent");
  EXPECT_EQ(run_tool(repo, "gh", {"pr", "view", "1"}),
            RunOutcome(std::unexpected("gh: No such file or directory (os error 2)")));
}

TEST_F(ClaudeRunsTest, AgentListIsCachedForOneAndAHalfSeconds) {
  ManualClock clock;
  AgentListCache cache(clock);
  write_scenario({{"agents", json::array({{{"sessionId", "s1"}, {"pid", 4242}, {"version", "1.0"}},
                                          {{"sessionId", "s2"}, {"pid", 4343}, {"version", "1.1"}},
                                          {{"sessionId", "s3"}, {"pid", -1}},
                                          {{"sessionId", "s4"}, {"pid", 4.5}}})}});
  write_file(claude_dir_ / "sessions" / "4242.json", R"({"pid":4242,"version":"2.0.1"})");
  write_file(claude_dir_ / "sessions" / "4343.json", R"({"pid":4343})");

  const auto first = cache.get();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0]["version"], "2.0.1");
  EXPECT_EQ((*first)[1]["version"], "1.1");
  EXPECT_FALSE((*first)[2].contains("version"));
  EXPECT_FALSE((*first)[3].contains("version"));

  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(cache.get(), first);
  EXPECT_EQ(claude_runs().size(), 1u);
  clock.advance(std::chrono::milliseconds(500));
  cache.get();
  EXPECT_EQ(claude_runs().size(), 2u);
  EXPECT_THAT(claude_argvs().back(), ElementsAre("agents", "--json"));
}

// A reader who knows the agents changed (the poll, after Claude Code's files did)
// must not be handed a reading begun before the change; its new one serves the others.
TEST_F(ClaudeRunsTest, ANewAgentListingSkipsTheCachedOneAndReplacesIt) {
  ManualClock clock;
  AgentListCache cache(clock);
  write_scenario({{"agents", json::array({{{"sessionId", "s1"}}})}});
  ASSERT_EQ(cache.get(), json::array({{{"sessionId", "s1"}}}));
  write_scenario({{"agents", json::array()}});
  EXPECT_EQ(cache.get(), json::array({{{"sessionId", "s1"}}})) << "still fresh";
  EXPECT_EQ(cache.get_new(), json::array());
  EXPECT_EQ(claude_runs().size(), 2u);
  EXPECT_EQ(cache.get(), json::array());
  EXPECT_EQ(claude_runs().size(), 2u);
}

TEST_F(ClaudeRunsTest, AnAgentListingThatHangsCountsAsNoList) {
  ManualClock clock;
  AgentListCache cache(clock, std::chrono::seconds(1));
  write_scenario({{"commands", {{"agents", {{"sleep", 30}}}}}});
  EXPECT_FALSE(cache.get());
  // A non-zero exit with a list on standard output still gives the list.
  write_scenario({{"commands", {{"agents", {{"stdout", "[{\"sessionId\":\"s\"}]"}, {"exit", 1}}}}}});
  EXPECT_EQ(cache.get(), json::array({{{"sessionId", "s"}}}));
}

}  // namespace
}  // namespace korvane::testing
