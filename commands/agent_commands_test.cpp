// The agent commands as the page calls them: camelCase arguments through the
// dispatch, real pseudo-terminals, and background jobs of the fake claude.
#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "agents/agent_list.h"
#include "agents/claude_runs.h"
#include "agents/test_support.h"
#include "base/runtime.h"
#include "commands/dispatch.h"

namespace korvane {

namespace testing {
namespace {

struct Answer {
  CommandResult result;
  std::thread::id thread;
};

class AgentCommands : public AgentsTest {
 protected:
  void SetUp() override {
    AgentsTest::SetUp();
    app_.runtime = runtime_.get();
  }
  void TearDown() override {
    runtime_.reset();  // finishes every task before the host and folders go
    app_.runtime = nullptr;
    EXPECT_EQ(*replies_, calls_) << "every call is answered exactly once";
    AgentsTest::TearDown();
  }

  // Dispatches from "main" and waits for the reply; every use of a reply handle
  // is counted, so a second answer shows at the end.
  Answer call(const std::string& command, json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    auto once = std::make_shared<std::atomic<bool>>(false);
    Invocation inv{command, std::move(args), false, "main", [promise, once, replies = replies_](CommandResult r) {
                     ++*replies;
                     if (!once->exchange(true)) promise->set_value(Answer{std::move(r), std::this_thread::get_id()});
                   }};
    ++calls_;
    EXPECT_TRUE(dispatch_command(app_, std::move(inv))) << command;
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << command << " never answered";
      return {std::unexpected(std::string("no answer")), {}};
    }
    return future.get();
  }
  CommandResult sync(const std::string& command, json args) {
    Answer a = call(command, std::move(args));
    EXPECT_EQ(a.thread, std::this_thread::get_id()) << command << " runs on the calling thread";
    return a.result;
  }
  CommandResult async(const std::string& command, json args) {
    Answer a = call(command, std::move(args));
    EXPECT_NE(a.thread, std::this_thread::get_id()) << command << " runs on a worker";
    return a.result;
  }

  // The key's output since the last clear.
  static std::string output_in(const std::vector<platform::EmittedEvent>& all, const std::string& key) {
    std::string text;
    for (const auto& e : all) {
      if (e.name == "pty://data" && e.payload["key"] == key) text += e.payload["data"].get<std::string>();
    }
    return text;
  }
  bool wait_output(const std::string& key, const std::string& text) {
    return events_.wait_until([&](const auto& all) { return output_in(all, key).find(text) != std::string::npos; },
                              std::chrono::seconds(5));
  }
  std::size_t exits(const std::string& key) {
    std::size_t n = 0;
    for (const auto& e : events_.named("pty://exit")) n += e.payload == json{{"key", key}};
    return n;
  }

  // A background job of the fake claude, as the running-agent list shows it.
  json start_job() {
    ProcessSpec bg = claude_command();
    bg.args = {"--bg"};
    bg.cwd = root_;
    EXPECT_TRUE(run_checked(std::move(bg)));
    cli_agents_cache().clear();
    const auto list = list_cli_agents();
    EXPECT_TRUE(list && !list->empty());
    return list && !list->empty() ? list->back() : json::object();
  }

  std::unique_ptr<Runtime> runtime_ = std::make_unique<Runtime>(2);
  std::shared_ptr<std::atomic<int>> replies_ = std::make_shared<std::atomic<int>>(0);
  int calls_ = 0;
};

// Whether the process runs (an unreaped zombie counts as ended).
bool running(int pid) {
  const std::string stat = read_file(fmt::format("/proc/{}/stat", pid));
  if (stat.empty()) return false;
  const char state = stat[stat.rfind(')') + 2];
  return state != 'Z' && state != 'X';
}

bool ends(int pid) {
  for (int i = 0; i < 300 && running(pid); ++i) ::usleep(10'000);
  return !running(pid);
}

TEST_F(AgentCommands, ATerminalIsOpenedTypedIntoResizedAndKilled) {
  const json open = {{"key", "t1"}, {"argv", {"/bin/sh"}}, {"cwd", root_.string()}, {"cols", 80}, {"rows", 24}};
  ASSERT_EQ(sync("pty_open", open), CommandResult(true));
  EXPECT_EQ(sync("pty_open", open), CommandResult(false)) << "the key is taken";

  // The terminal echoes the typed line: the command's own output is the second
  // "hi-there".
  EXPECT_EQ(sync("pty_write", {{"key", "t1"}, {"data", "echo hi-there\n"}}), CommandResult(nullptr));
  EXPECT_TRUE(events_.wait_until(
      [](const auto& all) {
        const std::string out = output_in(all, "t1");
        const auto first = out.find("hi-there");
        return first != std::string::npos && out.find("hi-there", first + 1) != std::string::npos;
      },
      std::chrono::seconds(5)))
      << output_in(events_.events(), "t1");

  // A size beyond u16 is refused before the body: the terminal keeps its size.
  EXPECT_EQ(sync("pty_resize", {{"key", "t1"}, {"cols", 70000}, {"rows", 30}}),
            CommandResult(std::unexpected(std::string(
                "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"))));
  ASSERT_EQ(sync("pty_write", {{"key", "t1"}, {"data", "stty size\n"}}), CommandResult(nullptr));
  EXPECT_TRUE(wait_output("t1", "24 80")) << output_in(events_.events(), "t1");

  EXPECT_EQ(sync("pty_resize", {{"key", "t1"}, {"cols", 100}, {"rows", 30}}), CommandResult(nullptr));
  ASSERT_EQ(sync("pty_write", {{"key", "t1"}, {"data", "stty size\n"}}), CommandResult(nullptr));
  EXPECT_TRUE(wait_output("t1", "30 100")) << output_in(events_.events(), "t1");

  EXPECT_EQ(sync("pty_kill", {{"key", "t1"}}), CommandResult(nullptr));
  EXPECT_TRUE(ptys_->wait_for_readers(std::chrono::seconds(5)));
  EXPECT_EQ(exits("t1"), 1u);
  EXPECT_TRUE(ptys_->keys().empty());

  const std::pair<const char*, json> unknown[] = {{"pty_write", {{"key", "t1"}, {"data", "x"}}},
                                                  {"pty_resize", {{"key", "t1"}, {"cols", 80}, {"rows", 24}}}};
  for (const auto& [command, args] : unknown) {
    EXPECT_EQ(sync(command, args), CommandResult(std::unexpected(std::string("no such terminal")))) << command;
  }
}

TEST_F(AgentCommands, AJobIsClosedThenRemovedButNeverRemovedWhileRunning) {
  const json job = start_job();
  const std::string session = job.value("sessionId", "");
  const fs::path record = claude_dir_ / "korvane" / "sessions" / (session + ".json");
  write_file(record, json{{"sessionId", session}}.dump());

  EXPECT_EQ(async("agent_remove", {{"sessionId", session}}),
            CommandResult(std::unexpected(std::string("Close the session before removing it."))));
  EXPECT_TRUE(fs::exists(record));

  EXPECT_EQ(async("agent_close", {{"sessionId", session}}), CommandResult("stopped"));
  EXPECT_TRUE(ends(job.value("pid", 0)));
  cli_agents_cache().clear();
  EXPECT_EQ(async("agent_close", {{"sessionId", session}}),
            CommandResult(std::unexpected(std::string("That session is not running."))));

  EXPECT_EQ(async("agent_remove", {{"sessionId", session}}), CommandResult(json::array({record.string()})));
  EXPECT_FALSE(fs::exists(record));
  EXPECT_THAT(claude_argvs().back(), ::testing::ElementsAre("rm", job.value("id", "")));
}

TEST_F(AgentCommands, ForceQuitKillsAJobThatIgnoresSigterm) {
  write_scenario({{"bg", {{"ignore_term", true}}}});
  use_manual_clock();  // the 5 s grace passes at once
  const json job = start_job();
  EXPECT_EQ(async("agent_force_quit", {{"sessionId", job.value("sessionId", "")}}), CommandResult("killed"));
  EXPECT_TRUE(ends(job.value("pid", 0)));
}

}  // namespace
}  // namespace testing
}  // namespace korvane
