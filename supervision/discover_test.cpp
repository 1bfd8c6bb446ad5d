#include "supervision/discover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "app/session_files.h"
#include "base/test_support.h"

namespace korvane {
namespace {

using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

std::string line(const json& value) { return value.dump() + "\n"; }
json user(const std::string& text) { return {{"type", "user"}, {"message", {{"content", text}}}}; }
json assistant(const json& content) { return {{"type", "assistant"}, {"message", {{"content", content}}}}; }

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    in_.claude_dir = dir_.path();
    in_.clock = &clock_;
    in_.process_table = [this] { return ProcessTable::from(rows_); };
    in_.working_folders = [this](const std::vector<std::uint32_t>& pids) {
      ++folder_lookups_;
      std::map<std::uint32_t, std::string> out;
      for (auto pid : pids) {
        if (folders_.contains(pid)) out[pid] = folders_[pid];
      }
      return out;
    };
    in_.list_agents = [this] { return agents_; };
    in_.korvane_sessions = [this] { return make_session_listing(records_); };
    write_file(dir_ / "plugins/installed_plugins.json", R"({"plugins":{"korvane@korvane":[]}})");
  }

  // A transcript of `cwd` changed `age_ms` ago.
  fs::path transcript(const std::string& cwd, const std::string& id, std::int64_t age_ms, const std::string& body) {
    const fs::path path = dir_.path() / "projects" / project_folder_name(cwd) / (id + ".jsonl");
    write_file(path, body);
    const auto at = static_cast<std::int64_t>(clock_.wall_ms()) - age_ms;
    timespec times[2] = {{at / 1000, (at % 1000) * 1'000'000}, {at / 1000, (at % 1000) * 1'000'000}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }

  std::vector<std::string> ids(const ordered_json& result) {
    std::vector<std::string> out;
    for (const auto& s : result["sessions"]) out.push_back(s["sessionId"]);
    return out;
  }

  TempDir dir_;
  ManualClock clock_{system_clock().wall_ms()};
  DiscoveryInputs in_;
  std::vector<ClaudeProcess> rows_;
  std::map<std::uint32_t, std::string> folders_;
  std::optional<json> agents_ = json::array();
  std::vector<json> records_;
  int folder_lookups_ = 0;
};

const std::string kId1 = "11111111-1111-4111-8111-111111111111";
const std::string kId2 = "22222222-2222-4222-8222-222222222222";
const std::string kId3 = "33333333-3333-4333-8333-333333333333";

TEST_F(Discovery, NoInteractiveProcessRunsNoFolderLookup) {
  rows_ = {{5, 1, "claude mcp serve"}, {6, 1, "bash"}};
  const auto result = scan_sessions(in_);
  EXPECT_TRUE(result["sessions"].empty());
  EXPECT_TRUE(result["pluginInstalled"].get<bool>());
  EXPECT_EQ(folder_lookups_, 0);
}

TEST_F(Discovery, GuessesNewestTranscriptsForUnresolvedProcessesInTableOrder) {
  rows_ = {{10, 1, "bash"}, {11, 10, "claude"}, {12, 10, "claude --model opus"}};
  folders_ = {{11, "/w/app"}, {12, "/w/app"}};
  transcript("/w/app", kId1, 60'000, line(user("oldest")));
  transcript("/w/app", kId2, 1'000, line(user("newest")));
  transcript("/w/app", kId3, 30'000, line(user("middle")));
  transcript("/w/app", "44444444-4444-4444-8444-444444444444", 13 * 3600 * 1000, line(user("too old")));
  const auto result = scan_sessions(in_);
  ASSERT_EQ(ids(result), (std::vector<std::string>{kId2, kId3}));
  EXPECT_EQ(result["sessions"][0]["project"], "app");
  EXPECT_EQ(result["sessions"][0]["via"], "Terminal");
  EXPECT_EQ(result["sessions"][0]["lastPrompt"], "newest");
  EXPECT_EQ(result["sessions"][0]["status"], "working") << "a newest user line in a fresh transcript";
}

TEST_F(Discovery, FreshPluginSessionHidesItsTranscriptAndCoversAProcess) {
  rows_ = {{11, 1, "claude"}};
  folders_ = {{11, "/w/app"}};
  transcript("/w/app", kId1, 1'000, line(user("plugin one")));
  transcript("/w/app", kId2, 5'000, line(user("other")));
  const auto now = static_cast<std::int64_t>(clock_.wall_ms());
  records_ = {{{"sessionId", kId1}, {"cwd", "/w/app"}, {"updatedAt", now - 60'000}}};
  EXPECT_TRUE(ids(scan_sessions(in_)).empty()) << "the plugin's session covers the one process";

  records_[0]["updatedAt"] = now - 90'000;
  EXPECT_EQ(ids(scan_sessions(in_)), (std::vector<std::string>{kId1})) << "a 90 s old record no longer hides it";

  // Listed by claude agents: the record does not cover the process, and its
  // transcript is still never guessed.
  records_[0]["updatedAt"] = now - 1'000;
  agents_ = json::parse(R"([{"sessionId":")" + kId1 + R"("}])");
  EXPECT_EQ(ids(scan_sessions(in_)), (std::vector<std::string>{kId2}));
}

TEST_F(Discovery, ResolvesByResumeIdOrProcessFileAndRefusesUnsafeIds) {
  rows_ = {{11, 1, "claude --resume " + kId1},
           {12, 1, "claude -r shortname"},
           {13, 1, "claude"},
           {14, 1, "claude --session-id ../../../../etc/passwd-is-longer-than-32-bytes"}};
  folders_ = {{11, "/w/a"}, {12, "/w/b"}, {13, "/w/c"}, {14, "/w/d"}};
  transcript("/w/a", kId1, 700'000, line(assistant(json::array({{{"type", "text"}, {"text", "done"}}}))));
  transcript("/w/b", kId2, 2'000, line(user("guessed for b")));
  // Process 13's own file names a session without a transcript: no entry, no guess.
  write_file(dir_ / "sessions/13.json", json{{"pid", 13}, {"sessionId", kId3}, {"status", "busy"}}.dump());
  transcript("/w/c", "55555555-5555-4555-8555-555555555555", 1'000, line(user("must not be taken")));
  const auto result = scan_sessions(in_);
  ASSERT_EQ(ids(result), (std::vector<std::string>{kId1, kId2}));
  EXPECT_EQ(result["sessions"][0]["status"], "idle");
  EXPECT_EQ(result["sessions"][0]["lastReply"], "done");
  EXPECT_EQ(result["sessions"][0]["lastPrompt"], nullptr);
  EXPECT_EQ(result["sessions"][1]["lastPrompt"], "guessed for b");
}

TEST_F(Discovery, ProcessFileStatusDecidesWorking) {
  rows_ = {{11, 1, "claude"}};
  folders_ = {{11, "/w/a"}};
  transcript("/w/a", kId1, 2'000'000, line(user("hi")) + line(assistant("hello")));
  write_file(dir_ / "sessions/11.json", json{{"pid", 11}, {"sessionId", kId1}, {"status", "busy"}}.dump());
  EXPECT_EQ(scan_sessions(in_)["sessions"][0]["status"], "working");
}

TEST_F(Discovery, TailSkipsCommandsSidechainsAndFindsPromptBeyondTheShortRead) {
  const std::string long_prompt(130, 'p');
  std::string body = line(json{{"type", "user"}, {"gitBranch", "feat/x"}, {"message", {{"content", long_prompt}}}});
  body += line(user("<command-name>/clear</command-name>"));
  body += line(json{{"type", "user"}, {"isSidechain", true}, {"message", {{"content", "side"}}}});
  json tool_result = {{"type", "user"},
                      {"message", {{"content", json::array({{{"type", "tool_result"}, {"content", "x"}}})}}}};
  body += line(assistant(json::array({{{"type", "tool_use"}, {"name", "Bash"}}})));
  // Filler of tool results pushes the prompt out of the first 256 KiB.
  while (body.size() < 300 * 1024) body += line(tool_result);
  rows_ = {{11, 1, "claude"}};
  folders_ = {{11, "/w/a"}};
  transcript("/w/a", kId1, 1'000, body);
  const auto entry = scan_sessions(in_)["sessions"][0];
  EXPECT_EQ(entry["lastPrompt"], std::string(119, 'p') + "…");
  EXPECT_EQ(entry["branch"], "feat/x");
  EXPECT_EQ(entry["status"], "working");
}

TEST_F(Discovery, PluginSwitchedOffInSettings) {
  EXPECT_TRUE(plugin_installed(dir_.path()));
  write_file(dir_ / "settings.json", R"({"enabledPlugins":{"korvane@korvane":false}})");
  EXPECT_FALSE(plugin_installed(dir_.path()));
  write_file(dir_ / "settings.json", R"({"enabledPlugins":{"korvane@korvane":"no"}})");
  EXPECT_TRUE(plugin_installed(dir_.path()));
}

TEST_F(Discovery, PreviewAnswersWithoutLookingAtProcesses) {
  in_.preview = in_.unplugged = true;
  in_.process_table = [] {
    ADD_FAILURE() << "no process table in preview";
    return ProcessTable{};
  };
  const auto result = scan_sessions(in_);
  ASSERT_EQ(result["sessions"].size(), 1u);
  EXPECT_EQ(result["sessions"][0]["via"], "VS Code");
  EXPECT_TRUE(result["pluginInstalled"].get<bool>());
}

TEST_F(Discovery, CacheKeepsAScanForEightSeconds) {
  int scans = 0;
  in_.process_table = [&] {
    ++scans;
    return ProcessTable{};
  };
  DiscoveryCache cache;
  cache.get(in_);
  clock_.advance(std::chrono::seconds(5));
  cache.get(in_);
  EXPECT_EQ(scans, 1);
  clock_.advance(std::chrono::seconds(4));
  cache.get(in_);
  EXPECT_EQ(scans, 2);
}

TEST_F(Discovery, ScanPastItsLimitAnswersThePreviousResult) {
  DiscoveryCache cache;
  rows_ = {{11, 1, "claude"}};
  folders_ = {{11, "/w/a"}};
  transcript("/w/a", kId1, 1'000, line(user("hi")));
  EXPECT_EQ(ids(cache.get(in_)), std::vector<std::string>{kId1});

  // A table read that hangs (a process stuck in the kernel): the scan is given up.
  auto release = std::make_shared<std::promise<void>>();
  in_.process_table = [gate = release->get_future().share()] {
    gate.wait();
    return ProcessTable{};
  };
  // The given-up scan outlives this test: it must reach nothing of the fixture.
  in_.korvane_sessions = [] { return make_session_listing({}); };
  in_.list_agents = [] { return std::optional<json>(); };
  in_.scan_limit = std::chrono::milliseconds(50);
  clock_.advance(std::chrono::seconds(9));
  EXPECT_EQ(ids(cache.get(in_)), std::vector<std::string>{kId1});
  DiscoveryCache fresh;
  const auto fallback = fresh.get(in_);
  EXPECT_TRUE(fallback["sessions"].empty());
  EXPECT_TRUE(fallback["pluginInstalled"].get<bool>());
  release->set_value();
}

}  // namespace
}  // namespace korvane
