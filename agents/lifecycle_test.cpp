#include "agents/lifecycle.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "agents/agent_list.h"
#include "agents/claude_runs.h"
#include "agents/closed_jobs.h"
#include "agents/test_support.h"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;

class LifecycleTest : public AgentsTest {
 protected:
  // Starts a background job with the fake and answers its list entry.
  json start_job(const std::vector<std::string>& flags = {}) {
    ProcessSpec bg = claude_command();
    bg.args = {"--bg"};
    bg.args.insert(bg.args.end(), flags.begin(), flags.end());
    bg.cwd = root_;
    EXPECT_TRUE(run_checked(std::move(bg)));
    cli_agents_cache().clear();
    const auto list = list_cli_agents();
    EXPECT_TRUE(list && !list->empty());
    return list->back();
  }
  void open_terminal(const std::string& key) {
    ASSERT_EQ(pty_open(app_, *ptys_, key, {"/bin/sh", "-c", "sleep 100"}, root_.string(), 80, 24, std::nullopt),
              CommandResult(true));
  }
  bool has_terminal(const std::string& key) {
    const auto keys = ptys_->keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }
  fs::path shared(const std::string& folder, const std::string& id) {
    return claude_dir_ / "korvane" / folder / (id + ".json");
  }
};

// Whether the process runs (a zombie waiting for a parent that does not reap it
// counts as ended).
bool running(int pid) {
  const std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
  if (stat.empty()) return false;
  const char state = stat[stat.rfind(')') + 2];
  return state != 'Z' && state != 'X';
}

TEST_F(LifecycleTest, ClosingAnInteractiveSessionWritesARequest) {
  app_.clock = &clock_;
  write_scenario({{"agents", json::array({{{"sessionId", "S1"}, {"kind", "interactive"}, {"pid", 999999}}})}});
  open_terminal("S1");
  EXPECT_EQ(agent_close(app_, "S1"), CommandResult("requested"));
  EXPECT_EQ(read_file(shared("requests", "S1")), R"({"action":"exit","at":1700000000000})");
  EXPECT_TRUE(has_terminal("S1"));
  EXPECT_EQ(agent_close(app_, "other"), CommandResult(std::unexpected("That session is not running.")));
}

// The shared folder is the user's alone, and a link planted where the request
// goes is never written through.
TEST_F(LifecycleTest, ARequestGoesIntoPrivateFoldersAndNeverThroughALink) {
  app_.clock = &clock_;
  write_scenario({{"agents", json::array({{{"sessionId", "S1"}, {"kind", "interactive"}, {"pid", 999999}}})}});
  fs::remove_all(claude_dir_ / "korvane");
  EXPECT_EQ(agent_close(app_, "S1"), CommandResult("requested"));
  for (const fs::path& folder : {claude_dir_ / "korvane", claude_dir_ / "korvane" / "requests"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  const fs::path outside = root_ / "outside.txt";
  write_file(outside, "mine\n");
  fs::remove(shared("requests", "S1"));
  fs::create_symlink(outside, shared("requests", "S1"));
  EXPECT_FALSE(agent_close(app_, "S1"));
  EXPECT_EQ(read_file(outside), "mine\n");
}

TEST_F(LifecycleTest, ClosingABackgroundJobStopsIt) {
  const json job = start_job({"-n", "worker"});
  const std::string session = job["sessionId"];
  open_terminal(session);
  EXPECT_EQ(agent_close(app_, session), CommandResult("stopped"));
  EXPECT_THAT(claude_argvs().back(), ElementsAre("stop", job["id"].get<std::string>()));
  EXPECT_FALSE(has_terminal(session));
  EXPECT_FALSE(running(job["pid"].get<int>()));
}

// `claude attach` of a stopped job wakes it from the terminal's folder, where
// Claude Code withholds the user's gateway: the terminal of a job Korvane closed
// stays shut until the job runs again with another process.
TEST_F(LifecycleTest, AClosedJobsTerminalOpensOnlyOnceItRunsAgain) {
  const json job = start_job({"-n", "worker"});
  const std::string session = job["sessionId"];
  const std::string id = job["id"];
  const std::vector<std::string> attach = {"claude", "attach", id};
  EXPECT_EQ(agent_close(app_, session), CommandResult("stopped"));
  struct Case {
    const char* what;
    json entry;  // the job as claude lists it then; null: not listed
    bool opens;
  };
  const Case cases[] = {
      {"not listed", nullptr, false},
      {"listed with the closed process", {{"id", id}, {"sessionId", session}, {"pid", job["pid"]}}, false},
      {"stopped", {{"id", id}, {"sessionId", session}, {"state", "stopped"}}, false},
      {"failed with a process", {{"id", id}, {"sessionId", session}, {"state", "failed"}, {"pid", 4242}}, false},
      {"running anew", {{"id", id}, {"sessionId", session}, {"pid", 4242}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_scenario({{"agents", c.entry.is_null() ? json::array() : json::array({c.entry})}});
    cli_agents_cache().clear();
    const auto opened =
        pty_open(app_, *ptys_, "S-" + std::string(c.what), attach, root_.string(), 80, 24, std::nullopt);
    if (c.opens) {
      EXPECT_EQ(opened, CommandResult(true));
    } else {
      EXPECT_EQ(opened, CommandResult(std::unexpected(std::string(kClosedJob))));
    }
    EXPECT_EQ(has_terminal("S-" + std::string(c.what)), c.opens);
  }
  // Woken once, it is no longer closed: a later terminal opens whatever the list says.
  write_scenario({{"agents", json::array()}});
  cli_agents_cache().clear();
  EXPECT_EQ(pty_open(app_, *ptys_, "S-again", attach, root_.string(), 80, 24, std::nullopt), CommandResult(true));
}

// Claude Code ends a respawned job whose gateway it cannot pass ("No LLM
// gateway"): the job is listed as failed and its state holds the sentence.
TEST_F(LifecycleTest, LastWordsAreTheDetailOfAJobClaudeCodeEnded) {
  const std::string gateway = "No LLM gateway: session stopped. No model request was sent.";
  struct Case {
    json entry;
    std::string detail;
    json expected;
  };
  const Case cases[] = {
      {{{"id", "j1"}, {"sessionId", "S1"}, {"state", "failed"}}, gateway, gateway},
      {{{"id", "j1"}, {"sessionId", "S1"}, {"state", "failed"}, {"pid", nullptr}}, "  " + gateway + "\n", gateway},
      {{{"id", "j1"}, {"sessionId", "S1"}, {"state", "stopped"}}, "stopped", nullptr},
      {{{"id", "j1"}, {"sessionId", "S1"}, {"state", "failed"}}, "stopped", nullptr},
      {{{"id", "j1"}, {"sessionId", "S1"}, {"state", "working"}, {"pid", 999999}}, gateway, nullptr},
      {{{"id", "j1"}, {"sessionId", "S2"}, {"state", "failed"}}, gateway, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.dump());
    write_scenario({{"agents", json::array({c.entry})}});
    write_file(claude_dir_ / "jobs" / "j1" / "state.json", json{{"state", "failed"}, {"detail", c.detail}}.dump());
    EXPECT_EQ(agent_last_words("S1"), CommandResult(c.expected));
  }
  EXPECT_FALSE(agent_last_words("../S1"));
}

TEST_F(LifecycleTest, AJobWithoutIdIsStoppedByTheSessionsFirstEightCharacters) {
  write_scenario({{"agents", json::array({{{"sessionId", "abcdefgh-1234"}, {"pid", 999999}}})}});
  EXPECT_EQ(agent_close(app_, "abcdefgh-1234"), CommandResult(std::unexpected("No job abcdefgh")));
  EXPECT_THAT(claude_argvs().back(), ElementsAre("stop", "abcdefgh"));
}

TEST_F(LifecycleTest, WithoutAnAgentListNothingRuns) {
  use_host(base_env(), false, false, "/nonexistent");
  EXPECT_EQ(agent_close(app_, "S1"), CommandResult(std::unexpected("That session is not running.")));
  EXPECT_EQ(agent_force_quit(app_, "S1"), CommandResult(std::unexpected("That session is not running.")));
  write_file(shared("sessions", "S1"), "{}");
  EXPECT_EQ(agent_remove(app_, "S1"), CommandResult(std::unexpected(kNoAgentList)));
  EXPECT_TRUE(fs::exists(shared("sessions", "S1")));
}

TEST_F(LifecycleTest, ForceQuitEndsAJobThatGoesOnSigterm) {
  use_manual_clock();
  const json job = start_job();
  EXPECT_EQ(agent_force_quit(app_, job["sessionId"]), CommandResult("terminated"));
  EXPECT_FALSE(running(job["pid"].get<int>()));
}

TEST_F(LifecycleTest, ForceQuitKillsAJobThatIgnoresSigterm) {
  write_scenario({{"bg", {{"ignore_term", true}}}});
  use_manual_clock();
  const json job = start_job();
  EXPECT_EQ(agent_force_quit(app_, job["sessionId"]), CommandResult("killed"));
  for (int i = 0; i < 200 && running(job["pid"].get<int>()); ++i) ::usleep(10'000);
  EXPECT_FALSE(running(job["pid"].get<int>()));
}

TEST_F(LifecycleTest, ForceQuitReportsALostAgentList) {
  use_manual_clock();
  const json job = start_job();
  write_scenario({{"commands", {{"agents", {{"skip", 1}, {"stdout", "no list"}}}}}});
  cli_agents_cache().clear();
  EXPECT_EQ(agent_force_quit(app_, job["sessionId"]), CommandResult(std::unexpected(kNoAgentList)));
}

TEST_F(LifecycleTest, ForceQuitNeedsARealPid) {
  json agents = json::array();
  const json pids[] = {"123", 0, 1, -5, 4.5, nullptr};
  for (std::size_t i = 0; i < std::size(pids); ++i)
    agents.push_back({{"sessionId", fmt::format("S{}", i)}, {"pid", pids[i]}});
  write_scenario({{"agents", agents}});
  open_terminal("S0");
  for (std::size_t i = 0; i < std::size(pids); ++i) {
    EXPECT_EQ(agent_force_quit(app_, fmt::format("S{}", i)),
              CommandResult(std::unexpected("claude did not report its pid")))
        << pids[i];
  }
  EXPECT_TRUE(has_terminal("S0"));
}

TEST_F(LifecycleTest, RemovingAnEndedSessionDeletesItsChainsFiles) {
  write_file(shared("sessions", "B"), R"({"sessionId":"B"})");
  write_file(shared("sessions", "A"), R"({"sessionId":"A","supersededBy":"B"})");
  write_file(shared("requests", "B"), R"({"action":"exit","at":1})");
  // A record naming a path as its session must not lead the deletion outside.
  write_file(shared("sessions", "evil"), R"({"sessionId":"../../evil","supersededBy":"A"})");
  write_file(claude_dir_ / "evil.json", "keep");

  const auto removed = agent_remove(app_, "B");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, json::array({shared("sessions", "B").string(), shared("requests", "B").string(),
                                   shared("sessions", "A").string()}));
  EXPECT_TRUE(fs::exists(claude_dir_ / "evil.json"));
  EXPECT_THAT(claude_argvs().back(), ElementsAre("rm", "B"));
  EXPECT_EQ(agent_remove(app_, "../x"), CommandResult(std::unexpected("bad session id")));
}

TEST_F(LifecycleTest, RemovingUsesTheJobOfTheChainAndRefusesARunningOne) {
  const json job = start_job();
  const std::string session = job["sessionId"];
  write_file(shared("sessions", session), json{{"sessionId", session}}.dump());
  open_terminal(session);
  EXPECT_EQ(agent_remove(app_, session), CommandResult(std::unexpected("Close the session before removing it.")));
  EXPECT_TRUE(has_terminal(session));
  EXPECT_TRUE(fs::exists(shared("sessions", session)));

  // A session that this running one replaced: its chain still holds a running job.
  write_file(shared("sessions", session), json{{"sessionId", session}, {"supersededBy", "N"}}.dump());
  EXPECT_EQ(agent_remove(app_, "N"), CommandResult(std::unexpected("Close the session before removing it.")));

  // Once stopped, removal takes the job out of claude's list by its own id.
  ASSERT_EQ(agent_close(app_, session), CommandResult("stopped"));
  cli_agents_cache().clear();
  const auto removed = agent_remove(app_, session);
  ASSERT_TRUE(removed);
  EXPECT_THAT(claude_argvs().back(), ElementsAre("rm", job["id"].get<std::string>()));
  EXPECT_EQ(*removed, json::array({shared("sessions", session).string()}));
}

}  // namespace
}  // namespace korvane::testing
