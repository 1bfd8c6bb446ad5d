// Commands the other dispatch tests do not otherwise run to an answer, each run
// once with plain arguments: answer_shapes.cpp checks every answer against the
// command's declared result.
#include <filesystem>

#include "app/session_files.h"
#include "commands/small_commands_fixture.h"
#include "transcripts/measure.h"
#include "windows/float.h"
#include "windows/tray.h"

namespace korvane {
namespace {

using testing::SmallCommands;

struct AnswerSweep : SmallCommands {
  AnswerSweep() {
    windows->windows_path = [this] { return std::optional(dir.path() / "windows.json"); };
    windows->data_folder = [this] { return std::optional(dir.path()); };
    windows->start_saver = [](std::function<void()> task) { task(); };
    windows->may_write_grids = [] { return true; };
    platform::WindowOptions main;
    main.label = "main";
    EXPECT_TRUE(fake.windows.create(main));
    app.states.manage(windows);
    app.states.manage(std::make_shared<Tray>());
    app.states.manage(std::make_shared<History>());
    set_env("HOME", dir.path().string());
  }
  std::shared_ptr<WindowState> windows = std::make_shared<WindowState>();
};

TEST_F(AnswerSweep, EachAnswersWithinItsDeclaredResult) {
  std::filesystem::create_directories(claude / "projects" / project_folder_name("/w/api"));
  const std::pair<const char*, json> calls[] = {
      {"claude_available", json::object()},
      {"codex_available", json::object()},
      {"usage_sharing", json::object()},
      {"usage_sharing_toggle", json::object()},
      {"frontend_log", {{"level", "info"}, {"message", "hello"}}},
      {"folder_list", {{"path", dir.path().string()}}},
      {"turn_history", {{"cwd", "/w/api"}}},
      {"agent_traffic", {{"after", nullptr}}},
      {"tray_today", {{"usd", 1.5}}},
      {"set_attention", {{"count", 2}}},
      {"mission_log", {{"message", "x"}}},
      {"mission_dismiss", json::object()},
      {"window_focus", {{"label", "main"}}},
      {"float_recall", {{"sessionId", "s1"}}},
      {"grid_state_load", {{"id", "grid-none"}}},
  };
  for (const auto& [command, args] : calls) {
    auto answer = call(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
  }
  auto grid = call("grid_new", {{"sessions", {"s1", "s2"}}});
  ASSERT_TRUE(grid) << grid.error();
  const std::string id = grid->get<std::string>();
  EXPECT_TRUE(call("grid_state_save", {{"id", id}, {"state", {{"layout", "2"}}}}));
  EXPECT_TRUE(call("grid_state_load", {{"id", id}}));
}

}  // namespace
}  // namespace korvane
