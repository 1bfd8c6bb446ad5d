/*
 * Runs the agent commands against temporary folders, real terminals and real git repositories.
 * Most tests create an agent, write an event file by hand in place of the hook script, and check
 * what the next listing says. Because a listing also installs the script and records sessions and
 * replies, the order of events and listings matters: an event overwritten before it is listed
 * leaves no trace. Two tests run the script itself, one straight from a shell and one through a
 * fake codex.
 */
#include "agents/codex.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <thread>

#include "agents/test_support.h"
#include "agents/worktrees.h"

namespace korvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Shortcuts over AgentsTest, which supplies the app, the terminals and the folders. Terminals are
// tied to agents purely by key, so a test must open one under the agent's id to make it count as
// running.
class CodexTest : public AgentsTest {
 protected:
  json list() {
    const auto answer = codex_list(*ptys_);
    EXPECT_TRUE(answer);
    return *answer;
  }
  // Replaces the agent's event file as the script would, but takes any text, so broken files can
  // be tried too.
  void hook_event(const std::string& id, const std::string& text) {
    write_file(claude_dir_ / "korvane" / "codex" / (id + ".json"), text);
  }
  // The shell merely sleeps: the terminal stays open for the length of a test and no hook fires,
  // so events come from hook_event alone.
  void open_terminal(const std::string& key) {
    ASSERT_EQ(pty_open(app_, *ptys_, key, {"/bin/sh", "-c", "sleep 100"}, root_.string(), 80, 24, std::nullopt),
              CommandResult(true));
  }
  // The default prompt matters to tests that count arguments: it is the last one until a session
  // is recorded.
  std::string new_agent_id(const std::string& name = "", std::optional<std::string> prompt = "fix it") {
    const auto id = codex_new(app_, root_.string(), name, prompt, std::nullopt);
    EXPECT_TRUE(id);
    return *id;
  }
};

TEST_F(CodexTest, TheHookScriptIsInstalledExactly) {
  list();
  const fs::path hook = claude_dir_ / "korvane" / "bin" / "codex-hook";
  EXPECT_EQ(read_file(hook), codex_hook_script());
  struct stat st {};
  ASSERT_EQ(::stat(hook.c_str(), &st), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so these must be clear.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  write_file(hook, "changed");
  list();
  EXPECT_EQ(read_file(hook), codex_hook_script());
}

// Follows an agent with no event and no session: "ended" without a terminal, "idle" as soon as one
// is open.
TEST_F(CodexTest, AFreshAgentAndItsCommandLine) {
  const std::string id = new_agent_id("", "fix it");
  json agents = list();
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0]["status"], "ended");
  EXPECT_EQ(agents[0]["running"], false);
  EXPECT_EQ(agents[0]["name"], root_.filename().string());
  EXPECT_EQ(agents[0]["updatedAt"], nullptr);
  EXPECT_EQ(agents[0]["lastReply"], nullptr);
  EXPECT_EQ(agents[0]["waiting"], nullptr);
  const auto argv = agents[0]["argv"].get<std::vector<std::string>>();
  // "codex", seven pairs of -c and its value, and the prompt: 1 + 14 + 1.
  ASSERT_EQ(argv.size(), 16u);
  EXPECT_EQ(argv[0], "codex");
  EXPECT_EQ(argv[1], "-c");
  EXPECT_EQ(argv[2], "hooks.SessionStart=[{hooks=[{type=\"command\",command=\"'" +
                         (claude_dir_ / "korvane" / "bin" / "codex-hook").string() + "' SessionStart\",timeout=10}]}]");
  // The value for the nth event sits at index 2n, and PermissionRequest is the fifth.
  EXPECT_THAT(argv[10], HasSubstr("hooks.PermissionRequest="));
  EXPECT_EQ(argv[15], "fix it");

  open_terminal(id);
  EXPECT_EQ(list()[0]["status"], "idle");
  EXPECT_EQ(list()[0]["running"], true);
}

TEST_F(CodexTest, EveryAgentRunsTheSameHookCommandsAndAListsItsMembersInOrder) {
  // Created without prompts, since a prompt is part of argv and would make the two differ.
  const std::string a = new_agent_id("a", std::nullopt);
  const std::string b = new_agent_id("b", std::nullopt);
  const json agents = list();
  ASSERT_EQ(agents.size(), 2u);
  // Codex trusts a hook by its command text: one trust then covers every agent.
  EXPECT_EQ(agents[0]["argv"], agents[1]["argv"]);
  // Asks the command directly: list() turns the answer into plain json, which sorts members by key
  // and would hide their order.
  const auto answer = codex_list(*ptys_);
  ASSERT_TRUE(answer);
  std::vector<std::string> keys;
  for (const auto& [key, value] : (*answer)[0].items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("id", "name", "cwd", "createdAt", "prompt", "status", "running", "updatedAt",
                                "lastReply", "waiting", "argv"));
}

TEST_F(CodexTest, TheHookWritesOnlyForTheAgentItsTerminalNames) {
  list();
  const fs::path dir = claude_dir_ / "korvane" / "codex";
  auto run_hook = [&](const std::string& agent, const std::string& event) {
    // env -u drops a variable inherited from the surroundings, so the case with an empty agent
    // really runs without one.
    const std::string command = "printf '{\"session_id\":\"S\"}' | env -u KORVANE_CODEX_AGENT " +
                                (agent.empty() ? "" : "KORVANE_CODEX_AGENT='" + agent + "' ") + "CLAUDE_CONFIG_DIR='" +
                                claude_dir_.string() + "' '" +
                                (claude_dir_ / "korvane" / "bin" / "codex-hook").string() + "' " + event;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  };
  run_hook("codex-7", "Stop");
  EXPECT_EQ(json::parse(read_file(dir / "codex-7.json"))["payload"], json({{"session_id", "S"}}));
  EXPECT_EQ(json::parse(read_file(dir / "codex-7.json"))["event"], "Stop");
  // In turn: no agent, an id that climbs out of the folder, an event with a slash and an id with a
  // space. Each must still exit 0, which run_hook checks.
  for (const auto& [agent, event] : std::vector<std::pair<std::string, std::string>>{
           {"", "Stop"}, {"../escape", "Stop"}, {"codex-8", "Stop/x"}, {"codex 9", "Stop"}}) {
    run_hook(agent, event);
  }
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
  // Also shows that the .tmp file was moved away and not left behind.
  EXPECT_THAT(files, ElementsAre("codex-7.json"));
  EXPECT_FALSE(fs::exists(claude_dir_ / "korvane" / "escape.json"));
}

TEST_F(CodexTest, AnEventWithoutAReplyKeepsTheLastOne) {
  const std::string id = new_agent_id();
  hook_event(id, R"({"event":"Stop","at":1,"payload":{"last_assistant_message":"Done the fix."}})");
  // This listing is what saves the reply to its own file; without it the events below would
  // overwrite the reply before it was kept.
  EXPECT_EQ(list()[0]["lastReply"], "Done the fix.");
  for (const char* event : {R"({"event":"SessionEnd","at":2,"payload":{"session_id":"S"}})",
                            R"({"event":"UserPromptSubmit","at":3,"payload":{"prompt":"more"}})"}) {
    hook_event(id, event);
    EXPECT_EQ(list()[0]["lastReply"], "Done the fix.") << event;
  }
  hook_event(id, R"({"event":"Stop","at":4,"payload":{"last_assistant_message":"Second."}})");
  EXPECT_EQ(list()[0]["lastReply"], "Second.");
  EXPECT_EQ(codex_remove(app_, id), CommandResult(nullptr));
  EXPECT_FALSE(fs::exists(claude_dir_ / "korvane" / "codex" / (id + ".reply")));
}

// The quote in we'ird becomes '\'' for the shell, and TOML escaping then doubles that backslash.
// The double quotes pass through the shell quoting untouched and get their backslash from the TOML
// step.
TEST(CodexHookOption, QuotesThePathForTheShellThenForToml) {
  EXPECT_EQ(codex_hook_option("/a/we'ird \"dir\\\"/codex-hook", "Stop"),
            "hooks.Stop=[{hooks=[{type=\"command\",command=\"'/a/we'\\\\''ird \\\"dir\\\\\\\"/codex-hook' "
            "Stop\",timeout=10}]}]");
}

TEST_F(CodexTest, StatusesFromHookEvents) {
  const std::string id = new_agent_id();
  open_terminal(id);
  struct Case {
    std::string file;
    std::string status;
    json waiting;
    json updated_at;
  };
  // A missing "at" gives 0, while a file that is not JSON or names no event gives null, even with
  // a time in it. The two permission cases show the description winning over the tool name, which
  // steps in when the description is absent.
  const Case cases[] = {
      {R"({"event":"PreToolUse","at":5,"payload":{}})", "working", nullptr, 5000},
      {R"({"event":"Stop","at":6,"payload":null})", "idle", nullptr, 6000},
      {R"({"event":"SessionEnd","payload":{}})", "idle", nullptr, 0},
      {R"({"event":"PermissionRequest","at":7,"payload":{"tool_input":{"description":"run ls"},"tool_name":"shell"}})",
       "waiting", "run ls", 7000},
      {R"({"event":"PermissionRequest","at":7,"payload":{"tool_input":{},"tool_name":"shell"}})", "waiting", "shell",
       7000},
      {"not json", "idle", nullptr, nullptr},
      {R"({"at":7})", "idle", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    hook_event(id, c.file);
    const json agent = list()[0];
    EXPECT_EQ(agent["status"], c.status) << c.file;
    EXPECT_EQ(agent["waiting"], c.waiting) << c.file;
    EXPECT_EQ(agent["updatedAt"], c.updated_at) << c.file;
  }
  // With the terminal gone the status no longer follows the event, but the waiting text still
  // does.
  kill_pty(app_, *ptys_, id);
  hook_event(id, R"({"event":"PermissionRequest","at":1,"payload":{"tool_name":"shell"}})");
  EXPECT_EQ(list()[0]["status"], "ended");
  EXPECT_EQ(list()[0]["waiting"], "shell");

  hook_event(
      id, json{{"event", "Stop"}, {"at", 1}, {"payload", {{"last_assistant_message", std::string(3000, 'r')}}}}.dump());
  EXPECT_EQ(list()[0]["lastReply"], std::string(2000, 'r'));
}

TEST_F(CodexTest, ASessionIdTurnsTheCommandLineIntoAResume) {
  const std::string id = new_agent_id();
  hook_event(id, R"({"event":"SessionStart","at":1,"payload":{"session_id":"S-1"}})");
  // One listing both records the session from the event and uses it in the command line it
  // returns.
  const auto argv = list()[0]["argv"].get<std::vector<std::string>>();
  EXPECT_THAT(std::vector<std::string>(argv.end() - 2, argv.end()), ElementsAre("resume", "S-1"));
  // The resume pair replaces the prompt: 1 + 14 + 2.
  EXPECT_EQ(argv.size(), 17u);
  EXPECT_EQ(read_file(claude_dir_ / "korvane" / "codex" / (id + ".session")), "S-1");
}

TEST_F(CodexTest, TheFakeCodexRunsItsHooksInAFolderWithASpaceAndAQuote) {
  // Changed before use_host and before any agent exists, so the hook's path holds the space and
  // both kinds of quotes when the command line is built.
  claude_dir_ = root_ / "we'ird \"dir\"" / "claude";
  fs::create_directories(claude_dir_ / "korvane");
  use_host(base_env());
  write_file(claude_dir_ / ".fake" / "codex.json",
             json{{"events", json::array({{{"event", "SessionStart"}, {"payload", {{"session_id", "S-9"}}}},
                                          {{"event", "PreToolUse"}, {"payload", {{"session_id", "S-9"}}}}})},
                  {"stay", 30}}
                 .dump());
  const std::string id = new_agent_id();
  const auto argv = list()[0]["argv"].get<std::vector<std::string>>();
  // Runs the listed command line as it is. The variable is what tells the script which agent's
  // file to write.
  ASSERT_EQ(pty_open(app_, *ptys_, id, argv, root_.string(), 80, 24, EnvPairs{{kCodexAgentVariable, id}}),
            CommandResult(true));
  // The hooks write their files while the fake codex runs, so listing before it reports the end
  // could catch an earlier event.
  ASSERT_TRUE(events_.wait_until(
      [&](const std::vector<platform::EmittedEvent>& all) {
        for (const auto& e : all) {
          if (e.name == "pty://data" &&
              e.payload["data"].get<std::string>().find("codex events done") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      std::chrono::seconds(10)));
  const json agent = list()[0];
  // PreToolUse is the last of the two events, hence "working". The script stamps the real time, so
  // the test can just ask that updatedAt is set.
  EXPECT_EQ(agent["status"], "working");
  EXPECT_EQ(agent["running"], true);
  EXPECT_NE(agent["updatedAt"], nullptr);
  const auto resumed = agent["argv"].get<std::vector<std::string>>();
  EXPECT_THAT(std::vector<std::string>(resumed.end() - 2, resumed.end()), ElementsAre("resume", "S-9"));
  codex_stop(app_, id);
  EXPECT_EQ(list()[0]["status"], "ended");
}

TEST_F(CodexTest, NewAgentsInWorktrees) {
  const auto repo = make_repo("repo");
  // Occupies the folder the name would get, which forces the suffix -2 on the folder and on the
  // branch.
  fs::create_directories(repo / ".claude" / "worktrees" / "my-tree");
  const auto id = codex_new(app_, repo.string(), " Named ", "  ", "My Tree");
  ASSERT_TRUE(id) << id.error();
  const fs::path folder = repo / ".claude" / "worktrees" / "my-tree-2";
  EXPECT_EQ(trim(run_ok({"git", "rev-parse", "--abbrev-ref", "HEAD"}, folder)), "kv/my-tree-2");
  const json agent = list()[0];
  EXPECT_EQ(agent["cwd"], folder.string());
  EXPECT_EQ(agent["name"], "Named");
  // The prompt was two spaces, which counts as none.
  EXPECT_EQ(agent["prompt"], nullptr);

  EXPECT_EQ(codex_new(app_, root_.string(), "", std::nullopt, "tree"),
            CommandResult(std::unexpected("A worktree needs a folder in a git repository.")));
  EXPECT_EQ(codex_new(app_, repo.string(), "", std::nullopt, "!!!"),
            CommandResult(std::unexpected(kEmptyWorktreeName)));
  // The two refused calls fail before the list is touched, so the first agent is still alone.
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(CodexTest, RemovingAndUniqueIds) {
  // Two agents in the same millisecond still get ids of their own.
  use_manual_clock();
  // The clock stands still, so the second id comes from counting on past the first.
  const std::string a = new_agent_id("a");
  const std::string b = new_agent_id("b");
  ASSERT_NE(a, b);
  // Cuts off "codex-", six characters. The time is taken from the id and not from the clock,
  // because the last time handed out lives as long as the process and may run ahead of it.
  const std::string b_created = b.substr(6);
  hook_event(a, R"({"event":"Stop"})");
  write_file(claude_dir_ / "korvane" / "codex" / (a + ".session"), "S");

  EXPECT_EQ(codex_remove(app_, "codex-unknown"), CommandResult(nullptr));
  EXPECT_EQ(list().size(), 2u);
  EXPECT_EQ(codex_remove(app_, a), CommandResult(nullptr));
  EXPECT_FALSE(fs::exists(claude_dir_ / "korvane" / "codex" / (a + ".json")));
  EXPECT_FALSE(fs::exists(claude_dir_ / "korvane" / "codex" / (a + ".session")));
  const json left = list();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], b);
  // Compares the whole file, which pins the member order, the two-space indent and the absence of
  // a final newline.
  EXPECT_EQ(read_file(data_dir_ / "codex.json"),
            "[\n  {\n    \"id\": \"" + b + "\",\n    \"name\": \"b\",\n    \"cwd\": \"" + root_.string() +
                "\",\n    \"createdAt\": " + b_created + ",\n    \"prompt\": \"fix it\"\n  }\n]");
}

// Without the lock two threads could load the same list and the later save would drop the other's
// agent. Counting distinct ids catches both a lost agent and a repeated id.
TEST_F(CodexTest, ConcurrentNewAgentsAreAllKept) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back(
        [&, i] { EXPECT_TRUE(codex_new(app_, root_.string(), fmt::format("n{}", i), std::nullopt, std::nullopt)); });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> ids;
  for (const auto& agent : list()) ids.insert(agent["id"].get<std::string>());
  EXPECT_EQ(ids.size(), 8u);
}

TEST_F(CodexTest, CodexJsonIsReadStrictly) {
  EXPECT_TRUE(parse_codex_agents(R"([{"id":"c","name":"n","cwd":"/","createdAt":1}])"));
  // Refused in turn: a repeated key, a negative time, a missing time and text after the list.
  EXPECT_FALSE(parse_codex_agents(R"([{"id":"c","id":"d","name":"n","cwd":"/","createdAt":1}])"));
  EXPECT_FALSE(parse_codex_agents(R"([{"id":"c","name":"n","cwd":"/","createdAt":-1}])"));
  EXPECT_FALSE(parse_codex_agents(R"([{"id":"c","name":"n","cwd":"/"}])"));
  EXPECT_FALSE(parse_codex_agents(R"([] x)"));
  write_file(data_dir_ / "codex.json", "garbage");
  // The listing hides the fault and answers with no agents instead of an error.
  EXPECT_EQ(list(), json::array());
}

TEST_F(CodexTest, PreviewWritesNoListButStillInstallsTheHook) {
  use_host(base_env(), /*preview=*/true);
  const auto id = codex_new(app_, root_.string(), "", std::nullopt, std::nullopt);
  ASSERT_TRUE(id);
  EXPECT_FALSE(fs::exists(data_dir_ / "codex.json"));
  // The id returned above leads to no entry, as nothing was saved; this same call is what installs
  // the hook checked next.
  EXPECT_EQ(list(), json::array());
  EXPECT_TRUE(fs::exists(claude_dir_ / "korvane" / "bin" / "codex-hook"));
}

TEST_F(CodexTest, CodexIsFoundOnTheLoginPath) {
  EXPECT_EQ(codex_available(), CommandResult(true));
  // Neither folder exists, so the search runs through the whole path and finds nothing.
  use_host(base_env(), false, true, "/nonexistent:/also-not");
  EXPECT_EQ(codex_available(), CommandResult(false));
}

}  // namespace
}  // namespace korvane::testing
